#include "check/freeable_figure.h"

#include "common/dry_run_plan.h"

namespace bandrec::tools {

FreeableFigure measureFreeable(const std::string& root) {
    FreeableFigure figure;
    int64_t* const byPass[] = {&figure.normalTenthM, &figure.treeTenthM, &figure.runningTenthM,
                               &figure.binTenthM, &figure.eeTenthM};
    PlanRequest request;
    request.acceptOtherSpelling = true;  // the check reports the spelling as a finding of its own
    // Added up as told, so that the check's memory does not grow with the files a run removes.
    request.onRemoval = [&](const PlannedRemoval& removal) {
        // An emptied folder adds nothing to what its files freed.
        if (removal.isFolder || removal.pass < 1 || removal.pass > 5) return;
        *byPass[removal.pass - 1] += removal.tenthM;
    };
    figure.sizeTenthM = planRecycle(root, 0, request).result.sizeTenthM;
    return figure;
}

}  // namespace bandrec::tools
