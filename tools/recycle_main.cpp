// bandrec-recycle: one recycle of a log root through the shared library, as a caller runs it.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <bandrecrecycle/bandrecrecycle.h>

#include "command_line.h"
#include "tree_size.h"

namespace {

constexpr int kExitUsage = 2;    // the arguments are wrong
constexpr int kExitBadRoot = 1;  // the log root cannot be recycled

const char kUsage[] =
        "usage: bandrec-recycle [OPTIONS] [--] LOG_ROOT RECYCLE_SIZE_M\n"
        "\n"
        "Runs one recycle of the trace-log root LOG_ROOT through libbandrecrecycle: when the\n"
        "root holds more than RECYCLE_SIZE_M M (1 M = 1044480 bytes), trace logs are deleted\n"
        "until enough is freed. The library's log streams on stderr; when the run returns, one\n"
        "line on stdout gives the root's size before and after, what was freed and the time.\n"
        "\n"
        "Options:\n"
        "  --log-level LEVEL  print log records from LEVEL up: debug, info or error\n"
        "                     (otherwise the ANDROID_LOG_TAGS filter decides, e.g. '*:I')\n"
        "  --help             print this help\n"
        "  --version          print the library version\n"
        "  --                 end of options (a negative size may also follow directly)\n"
        "\n"
        "Exit status: 0 after a run, 1 for a log root that is missing or not a folder,\n"
        "2 for wrong arguments.\n";

// Hands the status back, so that main can report the problem and leave in one statement.
int fail(int status, const std::string& message) {
    fprintf(stderr, "bandrec-recycle: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bandrec::tools;
    RecycleCommand command;
    std::string error;
    // The program's own name in argv[0] is left out; on false, the parser's reason goes to stderr
    // with status 2.
    if (!parseRecycleCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
        return fail(kExitUsage, error + " (see --help)");
    }
    // Help and version are answered before the root is looked at, so neither touches a log folder.
    if (command.action == RecycleCommand::kHelp) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (command.action == RecycleCommand::kVersion) {
        printf("bandrec-recycle %s\n", BANDREC_BANNER_VERSION);
        return 0;
    }

    // A refused root ends the run with status 1, before anything is measured or the library is
    // called.
    if (!checkLogRoot(command.root, &error)) return fail(kExitBadRoot, error);

    // The log library reads its filter on every record, so this holds from the first one on.
    if (!command.logTags.empty()) setenv("ANDROID_LOG_TAGS", command.logTags.c_str(), 1);

    // The division drops the tenths, so 129 tenths count as 12 M. Since the later size is cut the
    // same way, a fall from 129 to 120 tenths is reported as 0 M freed.
    const int64_t before = treeTenthM(command.root) / 10;
    // The steady clock is not moved by changes of the system time. Both tree measurements stay
    // outside the timed span, so a large root does not lengthen the reported time.
    const auto start = std::chrono::steady_clock::now();
    recyleLogPath(command.root.c_str(), command.recycleSize);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const int64_t after = treeTenthM(command.root) / 10;

    // What was freed is the difference of the two measurements, not a figure from the library, so
    // it turns negative when files are added during the run.
    printf("%s: before %lld M, after %lld M, freed %lld M in %.1f s\n", command.root.c_str(),
           static_cast<long long>(before), static_cast<long long>(after),
           static_cast<long long>(before - after), elapsed.count());
    return 0;
}
