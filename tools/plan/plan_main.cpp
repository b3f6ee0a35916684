// bandrec-plan: what one recycle of a log root would remove, found by running the recycler's
// own code over a file system that only records removals. Nothing on disk changes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/captured_platform.h"
#include "common/root_spelling.h"
#include "common/shown_text.h"
#include "common/tool_output.h"
#include "driver/bandrec_clear_log.h"
#include "driver/recycle_entry.h"
#include "fs/dry_run_file_system.h"
#include "plan/plan_command.h"
#include "plan/plan_report.h"
#include "platform/vtlog_filter.h"

namespace {

using namespace bandrec::tools;
using bandrec::DryRunFileSystem;
using bandrec::PlannedRemoval;

const char kTool[] = "bandrec-plan";

const char kUsage[] =
        "usage: bandrec-plan [OPTIONS] [--] LOG_ROOT RECYCLE_SIZE_M\n"
        "\n"
        "Shows what one recycle of LOG_ROOT with RECYCLE_SIZE_M would remove, without removing\n"
        "anything: the recycler runs as it would, over a view of the disk in which what it\n"
        "removes only disappears from view. By default a table per folder in the order the run\n"
        "visits them, then one summary line with the sizes, the budget and how long the real\n"
        "run would take (its pauses).\n"
        "\n"
        "Options:\n"
        "  --list             print only the paths that would be removed, one per line, in order\n"
        "  --log              print the log records the run would write\n"
        "  --json             print the plan as one JSON document\n"
        "                     (--list, --log and --json exclude each other)\n"
        "  --log-level LEVEL  with --log, print records from LEVEL up: verbose, debug, info,\n"
        "                     warn, error, fatal, silent or a logcat letter, V D I W E F S\n"
        "                     (otherwise the ANDROID_LOG_TAGS filter decides, e.g. '*:I')\n"
        "  --force            plan even when the top index names its folders under another\n"
        "                     spelling of the root\n"
        "  -h, --help         print this help\n"
        "  --version          print the library version\n"
        "  --                 end of options: a negative size goes after it\n"
        "\n"
        "Exit status: 0 when the root would end at or under RECYCLE_SIZE_M, 3 when it would\n"
        "still be over, 1 for a log root that cannot be used or output that cannot be written,\n"
        "2 for wrong arguments.\n";

int fail(int status, const std::string& message) {
    fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    return status;
}

}  // namespace

// The run's log records and pauses are captured (common/captured_platform), not printed, and
// not taken, since nothing is removed. The pauses make up the real run's length.

int main(int argc, char** argv) {
    PlanCommand command;
    std::string error;
    if (!parsePlanCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
        return fail(kExitUsage, error + " (see --help)");
    }
    if (command.action != CommandAction::kRun) {
        return answerHelpOrVersion(kTool, command.action, kUsage);
    }
    if (!checkLogRoot(command.root, &error)) return fail(kExitFailure, error);
    if (!command.force) {
        const RootSpelling spelling = checkRootSpelling(command.root);
        if (spelling.mismatched()) {
            // The message quotes a line of the top index.
            return fail(kExitFailure,
                        shownText(rootSpellingMessage(spelling)) + " (or use --force)");
        }
    }
    resetCapture();

    // The size gate's own measurement, in tenth-M, and its need as the gate forms it: with
    // nothing to clear the plan is this one walk, as the run is, unless the run's records are
    // asked for.
    int64_t tenthMNow = 0;
    {
        bandrec::bandrec_clear_log gate;
        tenthMNow = static_cast<int64_t>(gate.calculateFolderSize(command.root.c_str()));
    }
    const int32_t gateNeed = static_cast<int32_t>(static_cast<uint32_t>(tenthMNow / 10) -
                                                  static_cast<uint32_t>(command.recycleSize));
    DryRunFileSystem fileSystem(command.root);
    PassLists lists;
    int needM = gateNeed;
    if (gateNeed > 0 || command.output == PlanCommand::kLog) {
        resetCapture();
        bandrec::runRecycle(command.root.c_str(), command.recycleSize, fileSystem,
                            [&](const bandrec::bandrec_clear_log& run) {
                                lists = passLists(run);
                                needM = run.mNeedClearSize;
                            });
    }
    // The run's own records; reading the table's folders may refuse them again, as the run did.
    const size_t runRecords = capturedRecords().size();
    Plan plan = buildPlan(command.root, lists, fileSystem.removals(), needM, needM > 0, tenthMNow);
    plan.pauseMicros = capturedPauseMicros();
    plan.recycleSizeM = command.recycleSize;

    std::string out;
    switch (command.output) {
        case PlanCommand::kLog: {
            // The records the real run would print under the same filter.
            const char* tags =
                    command.logTags.empty() ? getenv("ANDROID_LOG_TAGS") : command.logTags.c_str();
            for (size_t i = 0; i < runRecords; ++i) {
                const CapturedRecord& record = capturedRecords()[i];
                if (record.priority < vtlogThreshold(tags, record.tag.c_str())) continue;
                out += record.describe() + "\n";
            }
            break;
        }
        case PlanCommand::kList:
            // Shown as the table shows paths: one line each, whatever the names hold.
            for (const PlannedRemoval& removal : fileSystem.removals()) {
                out += shownText(removal.path) + "\n";
            }
            break;
        case PlanCommand::kJson:
            out = formatPlanJson(plan);
            break;
        case PlanCommand::kTable:
            out = formatPlan(plan);
            break;
    }
    writeOutput(out);
    return finishOutput(kTool, plan.stillOverM() > 0 ? kExitStillOver : 0);
}
