// bandrec-plan: what one recycle of a log root would remove, found by running the recycler's
// own code over a file system that only records removals. Nothing on disk changes.
#include <errno.h>
#include <stdarg.h>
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
#include "platform/vtlog.h"

namespace {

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

// The run's log records as "P TAG: text", captured instead of printed.
std::vector<std::string> gRecords;

int fail(int status, const std::string& message) {
    fprintf(stderr, "bandrec-plan: %s\n", message.c_str());
    return status;
}

}  // namespace

extern "C" int __vtlog_buf_printf(int /*bufID*/, const struct vtlog_record* record, ...) {
    va_list args;
    va_start(args, record);
    char text[1024];
    vsnprintf(text, sizeof(text), record->format, args);
    va_end(args);
    const char letter = record->priority == VTLOG_DEBUG  ? 'D'
                        : record->priority == VTLOG_INFO ? 'I'
                                                         : 'E';
    gRecords.push_back(std::string(1, letter) + " " + record->tag + ": " + text);
    return 0;
}

// A plan takes no pauses: nothing is removed, so there is nothing to pace.
extern "C" unsigned int sleep(unsigned int) {
    return 0;
}
extern "C" int usleep(useconds_t) {
    return 0;
}

int main(int argc, char** argv) {
    using namespace bandrec::tools;
    PlanCommand command;
    std::string error;
    if (!parsePlanCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
        return fail(kExitUsage, error + " (see --help)");
    }
    if (command.help) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (!checkLogRoot(command.root, &error)) return fail(kExitBadRoot, error);

    DryRunFileSystem fileSystem(command.root);
    PassLists lists;
    int needM = 0;
    bandrec::runRecycle(command.root.c_str(), command.recycleSize, fileSystem,
                        [&](const bandrec::bandrec_clear_log& run) {
                            lists = {run.mNormalFolderArray, run.mTreeFolderArray,
                                     run.mRunningArray, run.mNormalContainBin, run.mEEFolderArray};
                            needM = run.mNeedClearSize;
                        });

    switch (command.output) {
        case PlanCommand::kLog:
            for (const std::string& record : gRecords) printf("%s\n", record.c_str());
            break;
        case PlanCommand::kList:
            for (const PlannedRemoval& removal : fileSystem.removals()) {
                printf("%s\n", removal.path.c_str());
            }
            break;
        case PlanCommand::kTable:
            fputs(formatPlan(
                          buildPlan(command.root, lists, fileSystem.removals(), needM, needM > 0))
                          .c_str(),
                  stdout);
            break;
    }
    return 0;
}
