#include "common/dry_run_plan.h"

namespace bandrec::tools {
namespace {

struct Collector {
    DryRunPlan* plan;
    bool keepRecords;
};

void collectRemoval(const Removal& removal, void* context) {
    auto* collector = static_cast<Collector*>(context);
    collector->plan->removals.push_back(
            {removal.path, removal.tenthM, removal.pass, removal.isFolder});
}

void collectRecord(int priority, const char* text, void* context) {
    auto* collector = static_cast<Collector*>(context);
    if (collector->keepRecords) collector->plan->records.push_back({priority, text});
}

}  // namespace

DryRunPlan planRecycle(const std::string& root, int recycleSizeM, const PlanRequest& request) {
    DryRunPlan plan;
    Collector collector{&plan, request.keepRecords};
    RecycleOptions options;
    options.dryRun = true;
    options.wait = request.wait;
    options.acceptOtherSpelling = request.acceptOtherSpelling;
    options.onRemoval = collectRemoval;
    options.onRecord = collectRecord;
    options.context = &collector;
    plan.result = recycle(root.c_str(), recycleSizeM, options);
    return plan;
}

}  // namespace bandrec::tools
