/*
 * Checks when a run may stop deleting: the total removed, kept in tenths of an M, is cut to whole
 * M and must reach both 11 and the need. Most tests set the two fields by hand and call the check
 * directly; the last goes through a real removal that feeds the total.
 */
#include <gtest/gtest.h>

#include "driver/bandrec_clear_log.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

TEST(DeletedSizeBudget, MetAtElevenMAndTheNeed) {
    // Whole M decide: 109 tenths is 10 M, still under the minimum, and 299 is 29 M, short of 30.
    // Between the minimum and the need the check logs nothing. A need of -5 leaves the minimum of
    // 11 in charge.
    static const struct {
        int32_t need;
        int64_t deletedTenthM;
        bool enough;
        const char* line;  // nullptr: the check is silent
    } kCases[] = {
            {1, 0, false, "Clean brlog size is 0 M"},
            {1, 109, false, "Clean brlog size is 10 M"},
            {1, 110, true, "Clean brlog size is 11 M"},
            {30, 250, false, nullptr},
            {30, 299, false, nullptr},
            {30, 300, true, "Clean brlog size is 30 M"},
            {30, 5000, true, "Clean brlog size is 500 M"},
            {-5, 110, true, "Clean brlog size is 11 M"},
    };
    for (const auto& c : kCases) {
        test::resetEvents();
        bandrec_clear_log recycler;
        recycler.mNeedClearSize = c.need;
        recycler.mDeletedSize = c.deletedTenthM;

        EXPECT_EQ(c.enough, recycler.checkDeleteSizeIfEnough()) << c.need << "/" << c.deletedTenthM;

        std::vector<std::string> expected;
        if (c.line != nullptr) expected.push_back(std::string("I BANDREC_CLEAR_LOG: ") + c.line);
        EXPECT_EQ(expected, test::describedEvents()) << c.need << "/" << c.deletedTenthM;
        EXPECT_EQ(c.deletedTenthM, recycler.mDeletedSize);
    }
}

// The two lines share a text but not a call site.
TEST(DeletedSizeBudget, EachBranchHasItsOwnRecord) {
    test::resetEvents();
    bandrec_clear_log recycler;
    recycler.mNeedClearSize = 1;
    // 0 M takes the branch below the minimum; the 200 tenths set next are 20 M, which meets the
    // need of 1 and takes the other.
    recycler.mDeletedSize = 0;
    recycler.checkDeleteSizeIfEnough();
    recycler.mDeletedSize = 200;
    recycler.checkDeleteSizeIfEnough();
    auto logged = test::events();
    ASSERT_EQ(2u, logged.size());
    EXPECT_EQ(logged[0].format, logged[1].format);
    EXPECT_NE(logged[0].record, logged[1].record);
}

TEST(DeletedSizeBudget, DeleteFileAddsWhatItRemoved) {
    test::resetEvents();
    test::TempLogRoot root;
    root.addFile("A/x.dmp", 150 * 104448);
    bandrec_clear_log recycler;
    recycler.setLogRoot(root.path().c_str());
    recycler.mNeedClearSize = 12;
    recycler.mDeletedSize = 0;

    // The path carries one more ".dmp" than the file on disk, which is still found and removed.
    // Its 150 tenths make 15 M, enough for a need of 12.
    EXPECT_TRUE(recycler.deleteFileAndcheckSize(root.at("A/x.dmp.dmp")));
    EXPECT_EQ(150, recycler.mDeletedSize);
    EXPECT_FALSE(root.exists("A/x.dmp"));

    // A listed file missing under both names adds nothing, and the check still runs.
    recycler.mNeedClearSize = 100;
    // The total stays at 15 M, now short of the need of 100.
    EXPECT_FALSE(recycler.deleteFileAndcheckSize(root.at("A/gone.dmp.dmp")));
    EXPECT_EQ(150, recycler.mDeletedSize);
}

}  // namespace
}  // namespace bandrec
