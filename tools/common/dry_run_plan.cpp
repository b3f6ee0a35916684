#include "common/dry_run_plan.h"

#include <utility>

namespace bandrec::tools {
namespace {

struct Collector {
    DryRunPlan* plan;
    const PlanRequest* request;
};

void collectRemoval(const Removal& removal, void* context) {
    auto* collector = static_cast<Collector*>(context);
    PlannedRemoval planned{removal.path, removal.tenthM, removal.pass, removal.isFolder};
    if (collector->request->onRemoval) {
        collector->request->onRemoval(planned);
    } else {
        collector->plan->removals.push_back(std::move(planned));
    }
}

void collectRecord(int priority, const char* text, void* context) {
    auto* collector = static_cast<Collector*>(context);
    if (collector->request->keepRecords) collector->plan->records.push_back({priority, text});
}

}  // namespace

DryRunPlan planRecycle(const std::string& root, int recycleSizeM, const PlanRequest& request) {
    DryRunPlan plan;
    Collector collector{&plan, &request};
    RecycleOptions options;
    options.dryRun = true;
    options.wait = request.wait;
    options.acceptOtherSpelling = request.acceptOtherSpelling;
    options.onRemoval = collectRemoval;
    // Records are written only for a caller that keeps them.
    options.onRecord = request.keepRecords ? collectRecord : nullptr;
    options.context = &collector;
    plan.result = recycle(root.c_str(), recycleSizeM, options);
    return plan;
}

}  // namespace bandrec::tools
