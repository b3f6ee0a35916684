// What a dry run would do to a log root, folder by folder in the order the run clears them: the
// plan that bandrec-plan and bandrec-recycle -d show.
#ifndef BANDREC_TOOLS_PLAN_PLAN_REPORT_H
#define BANDREC_TOOLS_PLAN_PLAN_REPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "common/dry_run_plan.h"
#include "common/tenth_m.h"
#include "fs/file_system.h"
#include "plan/plan_command.h"

namespace bandrec::tools {

struct TypeCount {
    std::string type;  // a log type name, or "other"
    int removed = 0;
    int kept = 0;
};

// One folder the run would remove something from, in one pass.
struct FolderPlan {
    std::string folder;
    std::string kind;              // normal, tree, running, .bin or EE: the pass that clears it
    int64_t tenthMBefore = 0;      // the folder's size now
    int64_t tenthMRemoved = 0;     // what the run would remove from it in this pass
    std::vector<TypeCount> types;  // files removed and kept per log type, types that occur
    bool whole = false;            // the folder itself would go
    bool refused = false;          // not beneath the root as given (a --force root): nothing of
                                   // it is read here, and it shows no size or kept files
};

struct Plan {
    std::string root;
    bool pastGate = false;  // the root was over its recycle size
    std::vector<FolderPlan> folders;
    std::vector<PlannedRemoval> removals;  // in the order the run makes them
    int64_t tenthMNow = 0;
    int64_t tenthMRemoved = 0;
    int needM = 0;
    bool budgetMet = false;    // the root fits, or the run would free enough
    int64_t pauseMicros = 0;   // the pauses the real run takes: its length, near enough
    int64_t recycleSizeM = 0;  // the recycle size the run is given

    // The root's size now and after, in whole M as the size gate counts them (truncated).
    int64_t nowM() const { return wholeM(tenthMNow); }
    int64_t afterM() const { return wholeM(tenthMNow - tenthMRemoved); }
    // How far the root stays over its recycle size after the run, in whole M; 0 when it is not.
    int64_t stillOverM() const { return afterM() > recycleSizeM ? afterM() - recycleSizeM : 0; }
};

// Whether a plan of `root` may go ahead: false, with the one-line reason in *error, when its top
// index names its folders under another spelling of it, as a run would refuse it (unless
// --force). The top index is read quietly: its records are the run's to write.
bool planRootSpelledAsIndex(const std::string& root, std::string* error);

// Builds the plan from what the dry run told: the sizes, the need and whether it is met from its
// result, the folders from its removals, a row for each run of removals of one pass in one folder
// of the root. Only the sizes and kept files of those folders are read here, through `fileSystem`
// beneath the root's descriptor, as the run reads them; with nothing to clear, nothing is read.
Plan buildPlan(const std::string& root, int recycleSizeM, const DryRunPlan& run,
               FileSystem& fileSystem = posixFileSystem());

// The plan for people: a table per folder, then one summary line.
std::string formatPlan(const Plan& plan);

// The plan as one JSON document, its removals in order; the keys are those of docs/tools.md.
std::string formatPlanJson(const Plan& plan);

// The paths that would be removed, one a line, shown as the table shows them.
std::string formatPlanList(const Plan& plan);

// The records the run would write that the log filter `tags` (ANDROID_LOG_TAGS's form, null for
// none) lets through, one a line as the log stand-in prints them.
std::string formatPlanLog(const DryRunPlan& run, const char* tags);

// What bandrec-plan and bandrec-recycle -d do once their arguments are read: ask the dry run for
// the plan of `root` at `recycleSizeM` and write it to stdout as `output` asks (--log's records
// filtered by `logTags`, else by ANDROID_LOG_TAGS). A refusal is one line on stderr after `tool`.
// Answers the exit status: 0 when the root would end at or under its recycle size, 3 when over.
int showPlan(const char* tool, const std::string& root, int recycleSizeM, bool force,
             PlanOutput output, const std::string& logTags);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_PLAN_PLAN_REPORT_H
