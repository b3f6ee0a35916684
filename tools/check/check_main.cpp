// bandrec-check: reads a log root and tells what in its layout the recycler will not handle as
// its writer meant, and how much a recycle could free at most. Nothing on disk changes.
#include <stdio.h>

#include <string>
#include <vector>

#include "check/check_command.h"
#include "check/check_report.h"
#include "check/layout_check.h"
#include "common/dropped_records.h"
#include "common/tool_output.h"

namespace {

using namespace bandrec::tools;

const char kTool[] = "bandrec-check";

// The exit statuses told here come from kExitUsage, kExitFailure, exitStatusOf and finishOutput,
// so a change to one of those has to be made in this text too.
const char kUsage[] =
        "usage: bandrec-check [OPTIONS] [--] LOG_ROOT\n"
        "\n"
        "Reads the trace-log root LOG_ROOT, exactly as the capture service passes it, and\n"
        "reports what in its layout the recycler will not handle as the writer meant: one line\n"
        "per finding, 'SEVERITY CODE PATH: explanation', most severe first, then a summary line\n"
        "with how many M one recycle could free at most, by pass. Nothing is written, removed\n"
        "or followed through a link beneath the root.\n"
        "\n"
        "Options:\n"
        "  --json             print one JSON document instead\n"
        "  --recycle-size N   also tell whether a recycle can bring the root to N M\n"
        "  -h, --help         print this help\n"
        "  --version          print the library version\n"
        "  --                 end of options\n"
        "\n"
        "Exit status: 0 with no ERROR or WARNING (NOTEs do not count), 4 with warnings only,\n"
        "5 with errors, 1 for a log root that is missing, not a folder, too long or the file\n"
        "system's root, or output that cannot be written, 2 for wrong arguments.\n";

// Writes to stderr, which leaves stdout to the report, and returns the status so that main can
// report and leave in one statement.
int fail(int status, const std::string& message) {
    fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    return status;
}

}  // namespace

// Runs in a fixed order: arguments, help or version, a test of the root, the check, the output.
// The root is tested before the check so that an unusable one ends with a message and kExitFailure
// instead of a report.
int main(int argc, char** argv) {
    CheckCommand command;
    std::string error;
    if (!parseCheckCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
        return fail(kExitUsage, error + " (see --help)");
    }
    // Answered before the root is looked at, since the parser leaves command.root empty for these
    // actions.
    if (command.action != CommandAction::kRun) {
        return answerHelpOrVersion(kTool, command.action, kUsage);
    }
    if (!checkLogRoot(command.root, &error)) return fail(kExitFailure, error);

    // The readers' records are the run's log, not the check's findings.
    DroppedRecords quiet;
    // A null pointer stands for no --recycle-size, which keeps a given 0 distinct from none.
    LayoutReport report =
            checkLayout(command.root, command.hasRecycleSize ? &command.recycleSize : nullptr);
    writeOutput(command.json ? formatCheckJson(report) : formatCheckText(report));
    // The report's status is only proposed here: finishOutput has the last word, since output that
    // cannot be written has a status of its own.
    return finishOutput(kTool, exitStatusOf(report));
}
