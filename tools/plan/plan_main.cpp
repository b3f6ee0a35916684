// bandrec-plan: what one recycle of a log root would remove, as the library's dry run tells it.
// Nothing on disk changes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/tool_output.h"
#include "plan/plan_command.h"
#include "plan/plan_report.h"

namespace {

using namespace bandrec::tools;

const char kTool[] = "bandrec-plan";

const char kUsage[] =
        "usage: bandrec-plan [OPTIONS] [--] LOG_ROOT RECYCLE_SIZE_M\n"
        "\n"
        "Shows what one recycle of LOG_ROOT with RECYCLE_SIZE_M would remove, without removing\n"
        "anything: the library's dry run tells each removal the run would make. By default a\n"
        "table of the folders it would remove from, pass by pass in the order it would, then\n"
        "one summary line with the sizes, the budget and how long the real run would take\n"
        "(its pauses).\n"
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

int main(int argc, char** argv) {
    PlanCommand command;
    std::string error;
    if (!parsePlanCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
        return fail(kExitUsage, error + " (see --help)");
    }
    if (command.action != CommandAction::kRun) {
        return answerHelpOrVersion(kTool, command.action, kUsage);
    }
    return showPlan(kTool, command.root, command.recycleSize, command.force, command.output,
                    command.logTags);
}
