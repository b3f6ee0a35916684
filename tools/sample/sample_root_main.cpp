// bandrec-sample-root: writes a realistic trace-log root to try the recycler on.
#include <inttypes.h>
#include <stdio.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/tenth_m.h"
#include "common/tool_output.h"
#include "sample/live_writer.h"
#include "sample/sample_command.h"
#include "sample/sample_root.h"

namespace {

// Writes one sample log root from the command line's settings and, if asked, keeps it growing for
// a while as a live capture would. main parses the arguments into a command, copies its numbers
// into the layout, and gets back a report that supplies the warnings, the summary line and the
// live writer's starting folder. Errors and warnings go to stderr; stdout carries the help, the
// version or the summaries, and finishOutput decides the status of a run that got that far.
const char kTool[] = "bandrec-sample-root";

const char kUsage[] =
        "usage: bandrec-sample-root [OPTIONS] [--] DIR\n"
        "\n"
        "Writes a sample trace-log root into DIR, which must be new or empty: a top index\n"
        "naming dated log folders (the last one running), a folder the index does not name,\n"
        "an EE folder and a folder that still holds .bin files; each folder holds trace files\n"
        "of all ten log types and an index listing them. Files are sparse: no disk is used.\n"
        "Give the recycler the absolute path this prints, as the index lines start with it.\n"
        "\n"
        "Options:\n"
        "  --folders N        log folders the top index names, 2 to 200 (default 5)\n"
        "  --files N          trace files per folder, 10 to 500 (default 20)\n"
        "  --file-size B      mean trace file size in bytes (default 1044480, 1 M)\n"
        "  --seed N           decides the folder dates and the file sizes (default 1)\n"
        "  --live SECONDS     then keep adding trace files, index lines and new running\n"
        "                     folders for SECONDS, as the capture service does\n"
        "  -h, --help         print this help\n"
        "  --version          print the library version\n"
        "  --                 end of options\n"
        "\n"
        "Exit status: 0 when the root was written, 1 when it could not be or the output not\n"
        "written, 2 for wrong arguments.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace bandrec::tools;
    SampleCommand command;
    std::string error;
    if (!parseSampleCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
        fprintf(stderr, "%s: %s (see --help)\n", kTool, error.c_str());
        return kExitUsage;
    }
    if (command.action != CommandAction::kRun) {
        return answerHelpOrVersion(kTool, command.action, kUsage);
    }
    SampleLayout layout;
    layout.folders = command.folders;
    layout.filesPerFolder = command.filesPerFolder;
    layout.fileBytes = command.fileBytes;
    layout.seed = command.seed;
    SampleReport report;
    if (!writeSampleRoot(command.dir, layout, &report, &error)) {
        fprintf(stderr, "bandrec-sample-root: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& warning : report.warnings) {
        fprintf(stderr, "bandrec-sample-root: warning: %s\n", warning.c_str());
    }
    printf("%s: %d folders, %d trace files, %" PRId64 " M; running folder %s\n",
           report.root.c_str(), report.folders, report.files, wholeM(report.tenthM),
           report.runningFolder.c_str());
    if (command.liveSeconds == 0) return finishOutput(kTool, 0);
    if (finishOutput(kTool, 0) != 0) return kExitFailure;

    LiveWriter writer(report.root, report.runningFolder, layout.fileBytes, layout.seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(command.liveSeconds);
    while (std::chrono::steady_clock::now() < end) {
        if (!writer.step(&error)) {
            fprintf(stderr, "bandrec-sample-root: %s\n", error.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    printf("%s: live for %d s: %d trace files and %d folders added; running folder %s\n",
           report.root.c_str(), command.liveSeconds, writer.filesWritten(), writer.foldersStarted(),
           writer.runningFolder().c_str());
    return finishOutput(kTool, 0);
}
