// What a dry run would do to a log root, folder by folder in the order the run visits them.
#ifndef BANDREC_TOOLS_PLAN_PLAN_REPORT_H
#define BANDREC_TOOLS_PLAN_PLAN_REPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "fs/dry_run_file_system.h"
#include "fs/file_system.h"

namespace bandrec::tools {

// The folder lists of a finished run, as the passes walked them.
struct PassLists {
    std::vector<std::string> normal;   // pass 1 (folders the top index does not name)
    std::vector<std::string> tree;     // pass 2 (named folders)
    std::vector<std::string> running;  // pass 3
    std::vector<std::string> bin;      // pass 4 (deferred from passes 1 and 2)
    std::vector<std::string> ee;       // pass 5
};

// The pass lists of a run, as its recycler holds them after the run.
PassLists passLists(const bandrec_clear_log& run);

struct TypeCount {
    std::string type;  // a log type name, or "other"
    int removed = 0;
    int kept = 0;
};

struct FolderPlan {
    std::string folder;
    std::string kind;              // normal, tree, running, .bin or EE
    int64_t tenthMBefore = 0;      // the folder's size now
    int64_t tenthMRemoved = 0;     // what the run would remove from it
    std::vector<TypeCount> types;  // files removed and kept per log type, types that occur
    bool whole = false;            // the folder itself would go
    bool refused = false;          // the run refuses it (outside the root, through a link):
                                   // nothing of it is read, and it shows no size or types
};

struct RemovalPlan {
    PlannedRemoval removal;
    int pass = 0;  // 1 to 5, the pass of the first folder (in pass order) that holds it; 0 none
};

struct Plan {
    std::string root;
    bool pastGate = false;  // the root was over its recycle size
    std::vector<FolderPlan> folders;
    std::vector<RemovalPlan> removals;  // in the order the run makes them
    int64_t tenthMNow = 0;
    int64_t tenthMRemoved = 0;
    int needM = 0;
    bool budgetMet = false;
    int64_t pauseMicros = 0;   // the pauses the real run takes: its length, near enough
    int64_t recycleSizeM = 0;  // the recycle size the run is given

    // The root's size now and after, in whole M as the size gate counts them (truncated).
    int64_t nowM() const { return tenthMNow / 10; }
    int64_t afterM() const { return (tenthMNow - tenthMRemoved) / 10; }
    // How far the root stays over its recycle size after the run, in whole M; 0 when it is not.
    int64_t stillOverM() const { return afterM() > recycleSizeM ? afterM() - recycleSizeM : 0; }
};

// Builds the plan from the run's lists and its removals. A folder deferred for ".bin" entries
// appears once, in pass 4. The recycle size is taken back from the need, as the gate made it.
// `tenthMNow` is the root's size as the gate measured it, or -1 to measure it here. Every folder
// is read through `fileSystem` as the run reads it, beneath the root only; one the run refuses
// is shown refused. Refusals are logged as the run logs them.
Plan buildPlan(const std::string& root, const PassLists& lists,
               const std::vector<PlannedRemoval>& removals, int needM, bool pastGate,
               int64_t tenthMNow = -1, FileSystem& fileSystem = posixFileSystem());

// The plan for people: a table per folder, then one summary line.
std::string formatPlan(const Plan& plan);

// The plan as one JSON document, its removals in order; the keys are those of docs/tools.md.
std::string formatPlanJson(const Plan& plan);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_PLAN_PLAN_REPORT_H
