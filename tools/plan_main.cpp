// bandrec-plan: what one recycle of a log root would remove, found by running the recycler's
// own code over a file system that only records removals. Nothing on disk changes.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "driver/recycle_entry.h"
#include "dry_run_file_system.h"
#include "plan_report.h"
#include "support/platform_recorder.h"

namespace {

// Scripts can tell a wrong call (2) from a root that cannot be used (1); the usage text below
// promises these values, so they must change together.
constexpr int kExitUsage = 2;
constexpr int kExitBadRoot = 1;

const char kUsage[] =
        "usage: bandrec-plan [--list | --log] [--help] [--] LOG_ROOT RECYCLE_SIZE_M\n"
        "\n"
        "Shows what one recycle of LOG_ROOT with RECYCLE_SIZE_M would remove, without removing\n"
        "anything: the recycler runs as it would, over a view of the disk in which what it\n"
        "removes only disappears from view. By default a table per folder in the order the run\n"
        "visits them, then one summary line.\n"
        "\n"
        "Options:\n"
        "  --list   print only the paths that would be removed, one per line, in order\n"
        "  --log    print the log records the run would write\n"
        "  --help   print this help\n"
        "\n"
        "Exit status: 0 after a plan, 1 for a log root that is missing or not a folder,\n"
        "2 for wrong arguments.\n";

// Hands the status back so that main can report and return in one statement. Messages go to
// stderr, which keeps stdout free for the plan itself.
int fail(int status, const std::string& message) {
    fprintf(stderr, "bandrec-plan: %s\n", message.c_str());
    return status;
}

}  // namespace

// The run's log records and pauses are the recording platform fake's (support/platform_recorder):
// captured, not printed, and a plan takes no pauses, since nothing is removed.

int main(int argc, char** argv) {
    using namespace bandrec::tools;
    PlanCommand command;
    std::string error;
    if (!parsePlanCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
        return fail(kExitUsage, error + " (see --help)");
    }
    // Comes before the root is checked, so that --help works without a usable log root.
    if (command.help) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (!checkLogRoot(command.root, &error)) return fail(kExitBadRoot, error);

    // Must live until the output is written: the removals printed below are read from it after the
    // run.
    DryRunFileSystem fileSystem(command.root);
    PassLists lists;
    int needM = 0;
    // The callback copies the lists and the need into locals, as the output further down no longer
    // has the run at hand.
    bandrec::runRecycle(command.root.c_str(), command.recycleSize, fileSystem,
                        [&](const bandrec::bandrec_clear_log& run) {
                            lists = passLists(run);
                            needM = run.mNeedClearSize;
                        });

    switch (command.output) {
        case PlanCommand::kLog:
            for (const bandrec::test::Event& event : bandrec::test::events()) {
                // The recorder holds pauses as well as log records; only the records belong in
                // this output.
                if (event.kind == bandrec::test::Event::kLog)
                    printf("%s\n", event.describe().c_str());
            }
            break;
        case PlanCommand::kList:
            // Printed in the order the removals were recorded, folders among the files.
            for (const PlannedRemoval& removal : fileSystem.removals()) {
                printf("%s\n", removal.path.c_str());
            }
            break;
        case PlanCommand::kTable:
            // needM starts at 0, and a need above 0 is taken as the sign that the root was over
            // its recycle size. With 0 the table shrinks to its summary line.
            fputs(formatPlan(
                          buildPlan(command.root, lists, fileSystem.removals(), needM, needM > 0))
                          .c_str(),
                  stdout);
            break;
    }
    return 0;
}
