// The tools' one way to a run's plan: the library's dry run, told back as lists.
#include "common/dry_run_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec::tools {
namespace {

constexpr int64_t kTenthMBytes = 104448;

// An unnamed folder, a named one and the running folder, 2 M of traces each.
void buildRoot(test::TempLogRoot& root) {
    root.writeIndex("file_tree.txt", {root.at("T1"), root.at("RN")});
    for (const char* folder : {"N1", "T1", "RN"}) {
        const std::string name(folder);
        root.writeIndex(name + "/file_tree.txt", {root.at(name + "/BRLog_PS_1.dmp.dmp"),
                                                  root.at(name + "/BRLog_PS_2.dmp.dmp")});
        root.addFile(name + "/BRLog_PS_1.dmp", 10 * kTenthMBytes);
        root.addFile(name + "/BRLog_PS_2.dmp", 10 * kTenthMBytes);
    }
}

TEST(DryRunPlan, TellsTheRunsRemovalsInOrderAndTouchesNothing) {
    test::TempLogRoot root;
    buildRoot(root);
    const std::string before = test::fingerprintTree(root.path());
    test::resetEvents();

    PlanRequest request;
    request.keepRecords = true;
    const DryRunPlan plan = planRecycle(root.path(), 0, request);

    EXPECT_EQ(RecycleStatus::kNeedNotMet, plan.result.status);
    EXPECT_EQ(before, test::fingerprintTree(root.path()));
    EXPECT_TRUE(test::describedEvents().empty()) << "a dry run writes no record and takes no pause";
    ASSERT_FALSE(plan.removals.empty());
    EXPECT_EQ(1, plan.removals.front().pass);
    EXPECT_EQ(0u, plan.removals.front().path.rfind(root.at("N1") + "/", 0))
            << plan.removals.front().path;
    EXPECT_TRUE(std::is_sorted(
            plan.removals.begin(), plan.removals.end(),
            [](const PlannedRemoval& a, const PlannedRemoval& b) { return a.pass < b.pass; }));
    int files = 0, folders = 0;
    int64_t tenthM = 0;
    for (const PlannedRemoval& removal : plan.removals) {
        (removal.isFolder ? folders : files)++;
        tenthM += removal.tenthM;
    }
    EXPECT_EQ(plan.result.filesRemoved, files);
    EXPECT_EQ(plan.result.foldersRemoved, folders);
    EXPECT_EQ(plan.result.freedTenthM, tenthM);
    const auto gate = std::find_if(
            plan.records.begin(), plan.records.end(),
            [](const PlannedRecord& r) { return r.text.rfind("clearLogFolder ", 0) == 0; });
    EXPECT_NE(plan.records.end(), gate) << "the gate's record";

    request.keepRecords = false;
    EXPECT_TRUE(planRecycle(root.path(), 0, request).records.empty());
}

// Handed one by one, the removals are the ones a kept plan lists, in its order, and none is kept.
TEST(DryRunPlan, HandsEachRemovalToTheObserverInstead) {
    test::TempLogRoot root;
    buildRoot(root);
    const DryRunPlan kept = planRecycle(root.path(), 0);
    std::vector<std::string> told;
    PlanRequest request;
    request.onRemoval = [&](const PlannedRemoval& removal) {
        told.push_back(removal.path + " " + std::to_string(removal.tenthM) + " " +
                       std::to_string(removal.pass) + (removal.isFolder ? " folder" : ""));
    };
    const DryRunPlan streamed = planRecycle(root.path(), 0, request);
    EXPECT_TRUE(streamed.removals.empty());
    std::vector<std::string> listed;
    for (const PlannedRemoval& removal : kept.removals) {
        listed.push_back(removal.path + " " + std::to_string(removal.tenthM) + " " +
                         std::to_string(removal.pass) + (removal.isFolder ? " folder" : ""));
    }
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed, told);
    EXPECT_EQ(kept.result.freedTenthM, streamed.result.freedTenthM);
}

TEST(DryRunPlan, RefusalsAreTheLibrarys) {
    test::TempLogRoot root;
    buildRoot(root);
    const std::string spelledOtherwise = root.path() + "/";

    const DryRunPlan refused = planRecycle(spelledOtherwise, 0);
    EXPECT_EQ(RecycleStatus::kInvalidRoot, refused.result.status);
    EXPECT_TRUE(refused.removals.empty());
    EXPECT_EQ(RecycleStatus::kInvalidSize, planRecycle(root.path(), -1).result.status);

    PlanRequest forced;
    forced.acceptOtherSpelling = true;
    EXPECT_FALSE(planRecycle(spelledOtherwise, 0, forced).removals.empty());
}

}  // namespace
}  // namespace bandrec::tools
