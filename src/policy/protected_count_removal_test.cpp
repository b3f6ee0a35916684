#include <gtest/gtest.h>

#include "driver/bandrec_clear_log.h"
#include "driver/type_list_members.h"
#include "policy/protected_count_removal.h"
#include "support/listed_folder.h"
#include "support/path_lists.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::listedFiles;
using test::removedNames;
using Names = std::vector<std::string>;

class ProtectedCountRemoval : public ::testing::Test {
  protected:
    void SetUp() override {
        test::resetEvents();
        mRecycler.setLogRoot(mRoot.path().c_str());
        mRecycler.mNeedClearSize = 100000;
        mRecycler.mDeletedSize = 0;
    }
    PathList files(const Names& names, int64_t tenthM = 0) {
        return test::pathList(listedFiles(mRoot, "F", names, tenthM));
    }

    test::TempLogRoot mRoot;
    bandrec_clear_log mRecycler;
};

TEST_F(ProtectedCountRemoval, WorkedExampleTrimsListsInStep) {
    mRecycler.mL1Array = files({"a1", "a2", "a3", "a4", "a5"});
    mRecycler.mPSArray = files({"s1", "s2"});
    mRecycler.mEMDArray = files({"e1", "e2", "e3", "e4"});

    EXPECT_FALSE(mRecycler.removeLogByProtectFileNum(2));

    EXPECT_EQ((Names{"a2", "e1", "a3", "e2", "a1"}), removedNames());
    EXPECT_EQ(files({"a4", "a5"}), mRecycler.mL1Array);
    EXPECT_EQ(files({"s1", "s2"}), mRecycler.mPSArray);
    EXPECT_EQ(files({"e3", "e4"}), mRecycler.mEMDArray);
    EXPECT_EQ(5u, test::logTexts(VTLOG_INFO).size()) << "one budget check per removal";
}

// Each row holds for every list it names, each thinned on its own.
TEST_F(ProtectedCountRemoval, ChoiceOfEntryPerList) {
    using List = PathList bandrec_clear_log::*;
    static const struct {
        const char* name;
        std::vector<List> lists;
        int protect;
        int entries;
        Names removed;
    } kCases[] = {
            {"first eight keep their first entry",
             {&bandrec_clear_log::mPSArray, &bandrec_clear_log::mL1Array,
              &bandrec_clear_log::mDAKArray, &bandrec_clear_log::mDMDSPMLTArray,
              &bandrec_clear_log::mMD2GMLTArray, &bandrec_clear_log::mMALMOASMArray,
              &bandrec_clear_log::mFDDSPMLTArray, &bandrec_clear_log::mASTL1Array},
             0,
             4,
             {"f2", "f1", "f3", "f4"}},
            {"last two go front to back",
             {&bandrec_clear_log::mLTEExtMDArray, &bandrec_clear_log::mEMDArray},
             0,
             4,
             {"f1", "f2", "f3", "f4"}},
            {"ext list front to back",
             {&bandrec_clear_log::mLTEExtMDArray},
             1,
             4,
             {"f1", "f2", "f3"}},
            {"one above the protect number", {&bandrec_clear_log::mPSArray}, 5, 6, {"f2"}},
            {"negative counts as zero", {&bandrec_clear_log::mFDDSPMLTArray}, -3, 2, {"f1", "f2"}},
            {"at the protect number", {&bandrec_clear_log::mASTL1Array}, 3, 3, {}},
    };
    for (const auto& c : kCases) {
        for (size_t i = 0; i < c.lists.size(); ++i) {
            const List list = c.lists[i];
            std::string name = c.name;
            for (size_t id = 0; id < kTypeListCount; ++id) {
                if (kTypeListMembers[id].member == list) {
                    name += std::string(": ") + kTypeLists[id].logType;
                }
            }
            test::RecyclerOnRoot run;
            test::TempLogRoot& root = run.root;
            bandrec_clear_log& recycler = run.recycler;
            Names names;
            for (int n = 1; n <= c.entries; ++n) names.push_back("f" + std::to_string(n));
            recycler.*list = test::pathList(listedFiles(root, "F", names));

            EXPECT_FALSE(recycler.removeLogByProtectFileNum(c.protect)) << name;

            EXPECT_EQ(c.removed, removedNames()) << name;
            EXPECT_EQ(static_cast<size_t>(c.entries) - c.removed.size(), (recycler.*list).size())
                    << name;
        }
    }
}

TEST_F(ProtectedCountRemoval, SweepVisitsListsInItsOwnOrder) {
    mRecycler.mPSArray = files({"ps"});
    mRecycler.mL1Array = files({"l1"});
    mRecycler.mDAKArray = files({"dak"});
    mRecycler.mDMDSPMLTArray = files({"dmdsp"});
    mRecycler.mMD2GMLTArray = files({"md2g"});
    mRecycler.mMALMOASMArray = files({"malmo"});
    mRecycler.mFDDSPMLTArray = files({"fddsp"});
    mRecycler.mASTL1Array = files({"astl1"});
    mRecycler.mLTEExtMDArray = files({"ext"});
    mRecycler.mEMDArray = files({"emd"});

    EXPECT_FALSE(mRecycler.removeLogByProtectFileNum(0));

    EXPECT_EQ((Names{"l1", "dak", "ps", "dmdsp", "md2g", "astl1", "fddsp", "malmo", "ext", "emd"}),
              removedNames());
}

TEST_F(ProtectedCountRemoval, DuplicateTextIsOneFileAndAllItsEntries) {
    mRecycler.mPSArray = files({"x", "y", "y", "z", "w"});

    EXPECT_FALSE(mRecycler.removeLogByProtectFileNum(3));

    EXPECT_EQ((Names{"y"}), removedNames());
    EXPECT_EQ(1u, test::logTexts(VTLOG_DEBUG).size());
    EXPECT_EQ(files({"x", "z", "w"}), mRecycler.mPSArray);
}

// In a list that spares its first entry, a text listed first and second goes with its second
// entry, both entries with it; the next removal is the list's new second entry, not its first.
TEST_F(ProtectedCountRemoval, RemovedDuplicateOfTheFirstEntryLeavesTheNewSecondNext) {
    using List = PathList bandrec_clear_log::*;
    static const List kFirstSparing[] = {
            &bandrec_clear_log::mL1Array,       &bandrec_clear_log::mDAKArray,
            &bandrec_clear_log::mPSArray,       &bandrec_clear_log::mDMDSPMLTArray,
            &bandrec_clear_log::mMD2GMLTArray,  &bandrec_clear_log::mASTL1Array,
            &bandrec_clear_log::mFDDSPMLTArray, &bandrec_clear_log::mMALMOASMArray,
    };
    for (List list : kFirstSparing) {
        mRoot.clear();
        test::resetEvents();
        mRecycler.*list = files({"a", "a", "b", "c", "d", "e"});

        EXPECT_FALSE(mRecycler.removeLogByProtectFileNum(0));

        EXPECT_EQ((Names{"a", "c", "b", "d", "e"}), removedNames());
        EXPECT_TRUE((mRecycler.*list).empty());
    }
}

TEST_F(ProtectedCountRemoval, BudgetMetStopsAtOnceAndKeepsTheEntry) {
    mRecycler.mNeedClearSize = 1;
    mRecycler.mL1Array = files({"big"}, 110);
    mRecycler.mDAKArray = files({"d1"});

    EXPECT_TRUE(mRecycler.removeLogByProtectFileNum(0));

    EXPECT_EQ((Names{"big"}), removedNames());
    EXPECT_EQ(files({"big"}), mRecycler.mL1Array);
    EXPECT_TRUE(mRoot.exists("F/d1.dmp"));
}

TEST_F(ProtectedCountRemoval, NothingAboveTheProtectNumber) {
    EXPECT_FALSE(mRecycler.removeLogByProtectFileNum(0));
    mRecycler.mPSArray = files({"a", "b"});
    mRecycler.mEMDArray = files({"c"});
    EXPECT_FALSE(mRecycler.removeLogByProtectFileNum(2));
    EXPECT_TRUE(test::events().empty());
}

TEST_F(ProtectedCountRemoval, MissingFilesAreErasedWithoutPause) {
    mRecycler.mEMDArray = {mRoot.at("F/gone1.dmp.dmp"), mRoot.at("F/gone2.dmp.dmp")};

    EXPECT_FALSE(mRecycler.removeLogByProtectFileNum(0));

    EXPECT_TRUE(mRecycler.mEMDArray.empty());
    EXPECT_EQ((std::vector<std::string>{"I BANDREC_CLEAR_LOG: Clean brlog size is 0 M",
                                        "I BANDREC_CLEAR_LOG: Clean brlog size is 0 M"}),
              test::describedEvents());
}

// Reached without a recycler, the thinning hands each entry it takes to the caller's removal, in
// sweep order round by round, and stops at the first answer of enough with that entry listed.
TEST(ProtectedCountThinning, CallerRemovesEachChosenEntry) {
    static const struct {
        const char* name;
        size_t enoughAt;  // the removal that answers enough, 0 for none
        std::vector<std::string> removed;
        std::vector<std::string> psAfter, l1After, emdAfter;
    } kCases[] = {
            {"to the end", 0, {"l1", "p2", "e1", "p3", "e2", "p1", "p4", "p5"}, {}, {}, {}},
            {"enough at the third",
             3,
             {"l1", "p2", "e1"},
             {"p1", "p3", "p4", "p5"},
             {},
             {"e1", "e2"}},
    };
    for (const auto& c : kCases) {
        PathList entries;
        PathList byType[kTypeListCount];
        FolderIndexLists lists{&entries, {}};
        for (size_t id = 0; id < kTypeListCount; ++id) lists.byType[id] = &byType[id];
        byType[kPS] = {"p1", "p2", "p3", "p4", "p5"};
        byType[kL1] = {"l1"};
        byType[kEMD] = {"e1", "e2"};
        std::vector<std::string> removed;

        const bool enough = removeByProtectedCount(lists, 0, [&](std::string_view entry) {
            removed.emplace_back(entry);
            return removed.size() == c.enoughAt;
        });

        EXPECT_EQ(c.enoughAt != 0, enough) << c.name;
        EXPECT_EQ(c.removed, removed) << c.name;
        EXPECT_EQ(c.psAfter, byType[kPS]) << c.name;
        EXPECT_EQ(c.l1After, byType[kL1]) << c.name;
        EXPECT_EQ(c.emdAfter, byType[kEMD]) << c.name;
    }
}

}  // namespace
}  // namespace bandrec
