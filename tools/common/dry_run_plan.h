// What a recycle would do now, asked of the library's dry run: the one way the tools learn a
// run's order, passes, need and removals.
#ifndef BANDREC_TOOLS_COMMON_DRY_RUN_PLAN_H
#define BANDREC_TOOLS_COMMON_DRY_RUN_PLAN_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <bandrecrecycle/bandrecrecycle.h>

namespace bandrec::tools {

// One removal the run would make, as the dry run told it.
struct PlannedRemoval {
    std::string path;  // as the run's record names it
    int64_t tenthM;    // as the run would count it
    int pass;          // 1 to 5
    bool isFolder;     // a folder, once emptied; false for a file or a link
};

// One record the run would write, its text escaped as the platform log would show it.
struct PlannedRecord {
    int priority;
    std::string text;
};

struct DryRunPlan {
    RecycleResult result = {};
    std::vector<PlannedRemoval> removals;  // in the order the run would make them
    std::vector<PlannedRecord> records;    // in order; kept only when asked for
};

struct PlanRequest {
    bool acceptOtherSpelling = false;  // a tool's --force
    bool keepRecords = false;          // fill DryRunPlan::records
    bool wait = true;                  // false: kBusy while a run of this process is under way
    // When set, each removal is handed to it as the run tells it and DryRunPlan::removals stays
    // empty: a caller that only adds them up keeps its memory flat however many there are.
    std::function<void(const PlannedRemoval&)> onRemoval;
};

// Runs `bandrec::recycle` as a dry run on `root` with `recycleSizeM`: nothing is removed, no
// pause is taken and nothing reaches the platform log. Whatever the library answers, refusals
// included, is in the result.
DryRunPlan planRecycle(const std::string& root, int recycleSizeM,
                       const PlanRequest& request = PlanRequest());

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_DRY_RUN_PLAN_H
