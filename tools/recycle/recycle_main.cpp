// bandrec-recycle: one recycle of a log root through the shared library, as a caller runs it.
//
// The tool calls bandrec::recycle, which tells it of every file the run removes: that drives
// the progress line. SIGINT and SIGTERM set the run's stop, so that the run ends after the
// removal under way and the summary still says what it did. On a device the platform's log
// library keeps the records (and the tool's own lines, which no terminal may see when init runs
// it); on a desktop the log stand-in prints them on stderr, filtered by ANDROID_LOG_TAGS.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <bandrecrecycle/bandrecrecycle.h>

#include "common/dry_run_plan.h"
#include "common/tenth_m.h"
#include "common/tool_output.h"
#include "common/tree_size.h"
#include "plan/plan_report.h"
#include "platform/vtlog.h"
#ifndef __ANDROID__
#include "platform/vtlog_filter.h"
#endif
#include "recycle/progress_line.h"
#include "recycle/recycle_command.h"
#include "recycle/terminal_relay.h"

namespace {

using namespace bandrec::tools;

const char kTool[] = "bandrec-recycle";

const char kUsage[] =
        "usage: bandrec-recycle [OPTIONS] [--] LOG_ROOT RECYCLE_SIZE_M\n"
        "\n"
        "Runs one recycle of the trace-log root LOG_ROOT through libbandrecrecycle: when the\n"
        "root holds more than RECYCLE_SIZE_M M (1 M = 1044480 bytes), trace logs are deleted\n"
        "until enough is freed. The library's log goes to the platform log: on a device,\n"
        "logcat shows it (tag BANDREC_CLEAR_LOG, the tool's own lines under bandrec-recycle);\n"
        "on a desktop, the log stand-in prints it on stderr. When the run returns, one line\n"
        "on stdout gives the root's size before and after, what was freed (and what the run\n"
        "counted as freed) and the time.\n"
        "On a terminal, when the log level hides the removals, one line shows the progress.\n"
        "To see first what a run would remove, use --dry-run (or bandrec-plan).\n"
        "\n"
        "Options:\n"
        "  --log-level LEVEL  print log records from LEVEL up: verbose, debug, info, warn,\n"
        "                     error, fatal, silent or a logcat letter, V D I W E F S\n"
        "                     (otherwise the ANDROID_LOG_TAGS filter decides, e.g. '*:I');\n"
        "                     desktop log stand-in only: on a device, filter with logcat\n"
        "  -d, --dry-run      remove nothing: show what bandrec-plan shows for the same\n"
        "                     arguments, made in this process\n"
        "  --list             with -d, print only the paths that would be removed, in order\n"
        "  --log              with -d, print the log records the run would write, from the\n"
        "                     --log-level up\n"
        "  --json             with -d, print the plan as one JSON document\n"
        "                     (--list, --log and --json exclude each other)\n"
        "  --force            run even when the top index names its folders under another\n"
        "                     spelling of the root\n"
        "  -h, --help         print this help\n"
        "  --version          print the library version\n"
        "  --                 end of options: a negative size goes after it\n"
        "\n"
        "Exit status: 0 when the root ends at or under RECYCLE_SIZE_M, 3 when it is still\n"
        "over, 1 for a log root that cannot be used or output that cannot be written,\n"
        "2 for wrong arguments, 130 or 143 when stopped by SIGINT or SIGTERM.\n";

// The first signal, for the summary and the exit status; the run's stop, set with it.
volatile sig_atomic_t gSignal = 0;
std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop is set from a signal handler");

// What the summary needs.
struct Run {
    std::string root;
    int recycleSize = 0;
    std::chrono::steady_clock::time_point start;
};
Run gRun;

// Each removal the run makes, on the run's thread: the progress line counts files, not the folders
// that held them, but every removal's pause.
void onRemoval(const bandrec::Removal& removal, void* context) {
    static_cast<TerminalRelay*>(context)->removed(removal.path, removal.tenthM, removal.isFolder);
}

// The progress line's totals, from a dry run of the same call: what the run is expected to
// remove now.
LinePlan planLine(const RecycleCommand& command) {
    PlanRequest request;
    request.acceptOtherSpelling = command.force;
    const DryRunPlan plan = planRecycle(command.root, command.recycleSize, request);
    LinePlan line;  // a refusal removes nothing: no line
    for (const PlannedRemoval& removal : plan.removals) {
        ++line.removals;
        if (!removal.isFolder) ++line.files;
        line.tenthM += removal.tenthM;
    }
    return line;
}

// Whether the platform's log library prints a record of `tag` at `priority` on the terminal.
bool shownOnTerminal(const char* tag, int32_t priority) {
#ifdef __ANDROID__
    (void)tag;
    (void)priority;
    return false;  // the platform log keeps it, for logcat
#else
    return priority >= vtlogThreshold(getenv("ANDROID_LOG_TAGS"), tag);
#endif
}

// On a device, the tool's own line `text` also goes to the platform log: run by init, the tool
// has no terminal, and its summary or its refusal is found with logcat beside the run's records.
void logToolLine(int32_t priority, const std::string& text) {
#ifdef __ANDROID__
    static const vtlog_record kInfo{kTool, "%s", VTLOG_INFO};
    static const vtlog_record kError{kTool, "%s", VTLOG_ERROR};
    (void)__vtlog_buf_printf(VTLOG_MAIN_BUFFER, priority >= VTLOG_ERROR ? &kError : &kInfo,
                             text.c_str());
#else
    (void)priority;
    (void)text;
#endif
}

int printSummary(const bandrec::RecycleResult& result, TerminalRelay& relay) {
    relay.erase();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - gRun.start;
    // Before is the run's own measure, its size gate's; after is the tool's, of what is left.
    const int64_t beforeM = wholeM(result.sizeTenthM);
    const int64_t after = wholeM(treeTenthM(gRun.root));
    const bool over = after > gRun.recycleSize;
    std::string line = gRun.root + ": before " + std::to_string(beforeM) + " M, after " +
                       std::to_string(after) + " M, freed " + std::to_string(beforeM - after) +
                       " M (the run counted " + tenthMText(result.freedTenthM) + " M) in ";
    char seconds[32];
    snprintf(seconds, sizeof(seconds), "%.1f s", elapsed.count());
    line += seconds;
    if (over) line += "; still " + std::to_string(after - gRun.recycleSize) + " M over";
    if (gSignal != 0) line += gSignal == SIGINT ? "; stopped by SIGINT" : "; stopped by SIGTERM";
    logToolLine(VTLOG_INFO, line);
    printf("%s\n", line.c_str());
    // A signal's status stands even when the summary could not be written.
    const int status = gSignal != 0 ? kExitSignalBase + gSignal : over ? kExitStillOver : 0;
    const int written = finishOutput(kTool, status);
    return gSignal != 0 ? status : written;
}

void onSignal(int signal) {
    if (gSignal == 0) gSignal = signal;
    gStop.store(true, std::memory_order_release);
}

}  // namespace

int main(int argc, char** argv) {
    RecycleCommand command;
    std::string error;
    auto fail = [](int status, const std::string& message) {
        logToolLine(VTLOG_ERROR, message);
        fprintf(stderr, "%s: %s\n", kTool, message.c_str());
        return status;
    };
    if (!parseRecycleCommand(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
        return fail(kExitUsage, error + " (see --help)");
    }
    if (command.action != CommandAction::kRun) {
        return answerHelpOrVersion(kTool, command.action, kUsage);
    }

    // The plan that bandrec-plan shows, made in this process by the library's dry run.
    if (command.dryRun) {
        return showPlan(kTool, command.root, command.recycleSize, command.force, command.planOutput,
                        command.logTags);
    }
    if (!checkLogRoot(command.root, &error)) return fail(kExitFailure, error);

    // The log library reads its filter on every record, so this holds from the first one on.
    if (!command.logTags.empty()) setenv("ANDROID_LOG_TAGS", command.logTags.c_str(), 1);

    // A reader of the log that went away must not end the run midway: the log's writes then
    // fail, the run goes on, and the summary still goes to stdout.
    signal(SIGPIPE, SIG_IGN);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    gRun.root = command.root;
    gRun.recycleSize = command.recycleSize;
    gRun.start = std::chrono::steady_clock::now();

    bandrec::RecycleOptions options;
    options.stop = &gStop;
    options.acceptOtherSpelling = command.force;
    const bool removalsHidden = !shownOnTerminal("BANDREC_CLEAR_LOG", VTLOG_DEBUG);
    TerminalRelay relay;
    if (isatty(STDERR_FILENO) && removalsHidden) {
        // The line shows only for a run expected to remove something, with the totals of the
        // dry run: it costs one walk of the root, and no pause.
        const LinePlan plan = planLine(command);
        if (plan.removals > 0) {
            options.onRemoval = onRemoval;
            options.context = &relay;
            relay.start(std::make_unique<ProgressLine>(command.root, plan));
        }
    }

    const bandrec::RecycleResult result =
            bandrec::recycle(command.root.c_str(), command.recycleSize, options);
    relay.finish();
    // A refusal is the library's, before it removed anything: its record says why, and no
    // summary follows.
    if (result.status == bandrec::RecycleStatus::kInvalidSize ||
        result.status == bandrec::RecycleStatus::kInvalidRoot) {
        relay.erase();
    }
    if (result.status == bandrec::RecycleStatus::kInvalidSize) {
        return fail(kExitFailure, "recycle size " + std::to_string(command.recycleSize) +
                                          " M refused: a root cannot keep less than 0 M");
    }
    if (result.status == bandrec::RecycleStatus::kInvalidRoot) {
        return fail(kExitFailure,
                    "log root '" + command.root +
                            "' refused: its top index names its folders under another spelling "
                            "of it; pass the root exactly as the index does (or use --force)");
    }
    return printSummary(result, relay);
}
