#include "check/freeable_figure.h"

#include "common/dry_run_plan.h"

namespace bandrec::tools {

FreeableFigure measureFreeable(const std::string& root) {
    PlanRequest request;
    request.acceptOtherSpelling = true;  // the check reports the spelling as a finding of its own
    const DryRunPlan plan = planRecycle(root, 0, request);
    FreeableFigure figure;
    figure.sizeTenthM = plan.result.sizeTenthM;
    int64_t* const byPass[] = {&figure.normalTenthM, &figure.treeTenthM, &figure.runningTenthM,
                               &figure.binTenthM, &figure.eeTenthM};
    for (const PlannedRemoval& removal : plan.removals) {
        // An emptied folder adds nothing to what its files freed.
        if (removal.isFolder || removal.pass < 1 || removal.pass > 5) continue;
        *byPass[removal.pass - 1] += removal.tenthM;
    }
    return figure;
}

}  // namespace bandrec::tools
