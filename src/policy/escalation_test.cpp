/*
 * Checks how far and in which order checkRemoveFileOneByOne thins a folder's file lists. Each test
 * lists files in a temporary root, puts them into the recycler's arrays, makes the call, and
 * compares the entries left and the names removed. The last test runs the same input a second time
 * through single removeLogByProtectFileNum calls and expects equal results, so it repeats the
 * averaging rule of the escalation and has to change with it.
 */
#include <gtest/gtest.h>

#include "driver/bandrec_clear_log.h"
#include "support/listed_folder.h"
#include "support/path_lists.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using Names = std::vector<std::string>;

// Numbers from 1: ("p", 3) gives p1, p2, p3, and a count of 0 gives no names.
Names numbered(const std::string& prefix, int count) {
    Names names;
    for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

TEST(Escalation, ThinsAsFarAsTheFolderKindAllows) {
    // With lengths 10, 6 and 2 the average is (4 + 10 + 6) / 3 = 6, as the 2 is too short to
    // count. A running folder goes on to 3 only from an average above 4: one list of 5 gives (4 +
    // 5) / 2 = 4 and stays at 4, one list of 6 gives 5 and ends at 3.
    static const struct {
        const char* name;
        int ps, l1, dak;  // list lengths
        bool isRunning;
        size_t psLeft, l1Left, dakLeft;
    } kCases[] = {
            {"average 6, running", 10, 6, 2, true, 3, 3, 2},
            {"average 6, ordinary", 10, 6, 2, false, 0, 0, 0},
            {"one list of 5, running", 5, 0, 0, true, 4, 0, 0},
            {"one list of 6, running", 6, 0, 0, true, 3, 0, 0},
            {"one list of 5, ordinary", 5, 0, 0, false, 0, 0, 0},
            {"short lists, running", 3, 2, 1, true, 3, 2, 1},
            {"short lists, ordinary", 3, 2, 1, false, 0, 0, 0},
            {"all empty, running", 0, 0, 0, true, 0, 0, 0},
            {"all empty, ordinary", 0, 0, 0, false, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        test::RecyclerOnRoot run;
        test::TempLogRoot& root = run.root;
        bandrec_clear_log& recycler = run.recycler;
        recycler.mPSArray = test::pathList(test::listedFiles(root, "F", numbered("p", c.ps)));
        recycler.mL1Array = test::pathList(test::listedFiles(root, "F", numbered("l", c.l1)));
        recycler.mDAKArray = test::pathList(test::listedFiles(root, "F", numbered("d", c.dak)));

        EXPECT_FALSE(recycler.checkRemoveFileOneByOne(c.isRunning)) << c.name;

        EXPECT_EQ(c.psLeft, recycler.mPSArray.size()) << c.name;
        EXPECT_EQ(c.l1Left, recycler.mL1Array.size()) << c.name;
        EXPECT_EQ(c.dakLeft, recycler.mDAKArray.size()) << c.name;
        // Each entry that left a list must match one removed file, so no entry is dropped without
        // a removal.
        EXPECT_EQ(static_cast<size_t>(c.ps + c.l1 + c.dak) - c.psLeft - c.l1Left - c.dakLeft,
                  test::removedNames().size())
                << c.name;
    }
}

TEST(Escalation, AverageFirstThenOneStepAtATime) {
    test::RecyclerOnRoot run;
    test::TempLogRoot& root = run.root;
    bandrec_clear_log& recycler = run.recycler;
    recycler.mPSArray = test::pathList(test::listedFiles(root, "F", numbered("p", 10)));
    recycler.mL1Array = test::pathList(test::listedFiles(root, "F", numbered("l", 6)));
    recycler.mDAKArray = test::pathList(test::listedFiles(root, "F", {"d1", "d2"}));

    recycler.checkRemoveFileOneByOne(false);

    // Down to 6: four of PS alone. Then 5, 4: PS and L1 in step (L1 first in a sweep).
    Names removed = test::removedNames();
    // All 10 + 6 + 2 entries go, since an ordinary folder is thinned down to 0.
    ASSERT_EQ(18u, removed.size());
    EXPECT_EQ((Names{"p2", "p3", "p4", "p5", "l2", "p6", "l3", "p7"}),
              Names(removed.begin(), removed.begin() + 8));
    // The two DAK entries go in the calls with 1 and 0, each between L1's and PS's last ones.
    EXPECT_EQ("d1", removed[removed.size() - 5]);
    EXPECT_EQ("d2", removed[removed.size() - 2]);
    EXPECT_EQ("p10", removed.back());
}

TEST(Escalation, BudgetMetInTheFirstCallEndsIt) {
    for (bool isRunning : {false, true}) {
        test::RecyclerOnRoot run(1);
        test::TempLogRoot& root = run.root;
        bandrec_clear_log& recycler = run.recycler;
        // The average is (4 + 6) / 2 = 5, so p2 goes at 5 and p3 at the next count: 4 for an
        // ordinary folder, 3 for a running one. The answer true ends both there; without it the
        // running folder would lose three entries and the ordinary one all six.
        recycler.mPSArray = test::pathList(test::listedFiles(root, "F", numbered("p", 6), 60));

        EXPECT_TRUE(recycler.checkRemoveFileOneByOne(isRunning)) << isRunning;
        EXPECT_EQ((Names{"p2", "p3"}), test::removedNames()) << isRunning;
    }
}

}  // namespace
}  // namespace bandrec

namespace bandrec {
namespace {

// The escalation keeps its lists indexed across its calls; what it removes, in which order, and
// what it leaves listed must be exactly what the calls one by one would give, duplicates and an
// early stop included.
TEST(Escalation, SameAsItsCallsOneByOne) {
    const struct {
        const char* name;
        int lengths[3];  // PS, L1, EMD
        int duplicateEvery;
        int32_t needM;  // with 1 M files
    } kCases[] = {
            {"long lists", {60, 35, 48}, 0, 100000},
            {"duplicates", {40, 12, 30}, 7, 100000},
            {"stops midway", {60, 35, 48}, 5, 40},
    };
    for (const auto& c : kCases) {
        PathList left[2][3];
        Names removed[2];
        // Way 0 is the escalation, way 1 the reference made of single calls. Each gets a fresh
        // recycler and root, because a run uses up its files.
        for (int way = 0; way < 2; ++way) {
            test::RecyclerOnRoot run(c.needM);
            PathList* lists[] = {&run.recycler.mPSArray, &run.recycler.mL1Array,
                                 &run.recycler.mEMDArray};
            for (int l = 0; l < 3; ++l) {
                *lists[l] = test::pathList(test::listedFiles(
                        run.root, "F", numbered("t" + std::to_string(l) + "_", c.lengths[l]), 10));
                // The check for 0 also keeps the loop finite, as its step would be 0. The list
                // grows while the loop runs: with 7, a list of 40 gets copies at 7, 14, 21, 28, 35
                // and, having grown to 45, at 42 too, which makes 46 entries.
                if (c.duplicateEvery > 0) {
                    for (size_t i = c.duplicateEvery; i < lists[l]->size(); i += c.duplicateEvery) {
                        lists[l]->insert(lists[l]->begin() + static_cast<std::ptrdiff_t>(i),
                                         (*lists[l])[i / 2]);
                    }
                }
            }
            if (way == 0) {
                run.recycler.checkRemoveFileOneByOne(false);
            } else {
                // The same start value 4 and limit 3 as in thinStepByStep. The long lists give (4
                // + 60 + 35 + 48) / 4 = 36, so the list of 35 is first touched at 34.
                int32_t sum = 4, count = 1;
                for (PathList* list : lists) {
                    if (list->size() > 3) {
                        sum += static_cast<int32_t>(list->size());
                        ++count;
                    }
                }
                for (int32_t protect = sum / count; protect >= 0; --protect) {
                    if (run.recycler.removeLogByProtectFileNum(protect)) break;
                }
            }
            removed[way] = test::removedNames();
            for (int l = 0; l < 3; ++l) left[way][l] = *lists[l];
            // Cuts each path down to its file name, so that the comparison doesn't depend on the
            // root each way ran in.
            for (auto& list : left[way]) {
                PathList names;
                for (std::string_view entry : list) {
                    names.push_back(entry.substr(entry.rfind('/') + 1));
                }
                list = names;
            }
        }
        // Two empty results would also be equal, so this makes sure that something was removed at
        // all.
        EXPECT_FALSE(removed[0].empty()) << c.name;
        EXPECT_EQ(removed[1], removed[0]) << c.name;
        for (int l = 0; l < 3; ++l) EXPECT_EQ(left[1][l], left[0][l]) << c.name << " list " << l;
    }
}

}  // namespace
}  // namespace bandrec
