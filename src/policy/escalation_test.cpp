#include <gtest/gtest.h>

#include "driver/bandrec_clear_log.h"
#include "support/listed_folder.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using Names = std::vector<std::string>;

Names numbered(const std::string& prefix, int count) {
    Names names;
    for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

TEST(Escalation, ThinsAsFarAsTheFolderKindAllows) {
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
        recycler.mPSArray = test::listedFiles(root, "F", numbered("p", c.ps));
        recycler.mL1Array = test::listedFiles(root, "F", numbered("l", c.l1));
        recycler.mDAKArray = test::listedFiles(root, "F", numbered("d", c.dak));

        EXPECT_FALSE(recycler.checkRemoveFileOneByOne(c.isRunning)) << c.name;

        EXPECT_EQ(c.psLeft, recycler.mPSArray.size()) << c.name;
        EXPECT_EQ(c.l1Left, recycler.mL1Array.size()) << c.name;
        EXPECT_EQ(c.dakLeft, recycler.mDAKArray.size()) << c.name;
        EXPECT_EQ(static_cast<size_t>(c.ps + c.l1 + c.dak) - c.psLeft - c.l1Left - c.dakLeft,
                  test::removedNames().size())
                << c.name;
    }
}

TEST(Escalation, AverageFirstThenOneStepAtATime) {
    test::RecyclerOnRoot run;
    test::TempLogRoot& root = run.root;
    bandrec_clear_log& recycler = run.recycler;
    recycler.mPSArray = test::listedFiles(root, "F", numbered("p", 10));
    recycler.mL1Array = test::listedFiles(root, "F", numbered("l", 6));
    recycler.mDAKArray = test::listedFiles(root, "F", {"d1", "d2"});

    recycler.checkRemoveFileOneByOne(false);

    // Down to 6: four of PS alone. Then 5, 4: PS and L1 in step (L1 first in a sweep).
    Names removed = test::removedNames();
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
        recycler.mPSArray = test::listedFiles(root, "F", numbered("p", 6), 60);

        EXPECT_TRUE(recycler.checkRemoveFileOneByOne(isRunning)) << isRunning;
        EXPECT_EQ((Names{"p2", "p3"}), test::removedNames()) << isRunning;
    }
}

}  // namespace
}  // namespace bandrec
