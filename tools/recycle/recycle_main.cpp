// bandrec-recycle: one recycle of a log root through the shared library, as a caller runs it.
//
// The tool watches the run from outside, through the two platform calls the library makes: it
// defines __vtlog_buf_printf, sleep and usleep, learns each removal and pause from them and
// forwards them to the platform's own. That drives the progress line and lets an interrupted
// run stop between two removals. On a device the platform's log library keeps the records (and
// the tool's own lines, which no terminal may see when init runs it); on a desktop the log
// stand-in prints them on stderr, filtered by ANDROID_LOG_TAGS.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <bandrecrecycle/bandrecrecycle.h>

#include "common/command_line.h"
#include "common/dry_run_file_system.h"
#include "common/root_spelling.h"
#include "common/tool_output.h"
#include "common/tree_size.h"
#include "driver/bandrec_clear_log.h"
#include "platform/vtlog.h"
#ifndef __ANDROID__
#include "platform/vtlog_filter.h"
#endif
#include "recycle/progress_line.h"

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
        "on stdout gives the root's size before and after, what was freed and the time.\n"
        "On a terminal, when the log level hides the removals, one line shows the progress.\n"
        "To see first what a run would remove, use bandrec-plan (or --dry-run).\n"
        "\n"
        "Options:\n"
        "  --log-level LEVEL  print log records from LEVEL up: verbose, debug, info, warn,\n"
        "                     error, fatal, silent or a logcat letter, V D I W E F S\n"
        "                     (otherwise the ANDROID_LOG_TAGS filter decides, e.g. '*:I');\n"
        "                     desktop log stand-in only: on a device, filter with logcat\n"
        "  -d, --dry-run      remove nothing: show what bandrec-plan shows for the same\n"
        "                     arguments\n"
        "  --force            run even when the top index names its folders under another\n"
        "                     spelling of the root\n"
        "  -h, --help         print this help\n"
        "  --version          print the library version\n"
        "  --                 end of options: a negative size goes after it\n"
        "\n"
        "Exit status: 0 when the root ends at or under RECYCLE_SIZE_M, 3 when it is still\n"
        "over, 1 for a log root that cannot be used or output that cannot be written,\n"
        "2 for wrong arguments, 130 or 143 when stopped by SIGINT or SIGTERM.\n";

// The root check and the plan made for the progress line run the recycler's code in this
// process: their records are not shown and their pauses not taken.
bool gQuiet = false;
int64_t gQuietPauseMicros = 0;  // the pauses the quiet run would have taken

volatile sig_atomic_t gSignal = 0;

// What the summary needs, also when a signal ends the run early.
struct Run {
    std::string root;
    int recycleSize = 0;
    int64_t beforeM = 0;
    std::chrono::steady_clock::time_point start;
};
Run gRun;

// The progress line, when one is shown, and the sizes of the removals the plan foresaw.
std::unique_ptr<ProgressLine> gProgress;
std::map<std::string, int64_t> gPlannedTenthM;
bool gProgressShown = false;
std::string gProgressText;  // what the line shows now

size_t terminalWidth() {
    struct winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
    return 79;
}

void eraseProgress() {
    if (!gProgressShown) return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    gProgressShown = false;
}

// Rewrites the line when what it says has changed or something else was printed over it.
void drawProgress() {
    if (!gProgress) return;
    const std::string text = gProgress->text(terminalWidth());
    if (gProgressShown && text == gProgressText) return;
    fprintf(stderr, "\r\033[K%s", text.c_str());
    fflush(stderr);
    gProgressText = text;
    gProgressShown = true;
}

template <typename Function>
Function platformFunction(const char* name) {
    void* function = dlsym(RTLD_NEXT, name);
#ifdef __ANDROID__
    // The tool defines every log call it makes, so the link may keep no reference to libvtlog;
    // the platform's library is then loaded here.
    if (function == nullptr && strcmp(name, "__vtlog_buf_printf") == 0) {
        void* library = dlopen("libvtlog.so", RTLD_NOW | RTLD_GLOBAL);
        if (library != nullptr) function = dlsym(library, name);
    }
#endif
    return reinterpret_cast<Function>(function);
}

using Printf = int (*)(int, const struct vtlog_record*, ...);
Printf platformPrintf() {
    static const Printf platformPrintf = platformFunction<Printf>("__vtlog_buf_printf");
    return platformPrintf;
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
    if (platformPrintf() != nullptr)
        platformPrintf()(VTLOG_MAIN_BUFFER, priority >= VTLOG_ERROR ? &kError : &kInfo,
                         text.c_str());
#else
    (void)priority;
    (void)text;
#endif
}

int printSummary() {
    eraseProgress();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - gRun.start;
    const int64_t after = treeTenthM(gRun.root) / 10;
    const bool over = after > gRun.recycleSize;
    std::string line = gRun.root + ": before " + std::to_string(gRun.beforeM) + " M, after " +
                       std::to_string(after) + " M, freed " + std::to_string(gRun.beforeM - after) +
                       " M in ";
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

// Ends the process with the summary of what was freed so far, once a signal came. Called only
// where no removal is under way.
void stopIfSignalled() {
    if (gSignal == 0) return;
    _exit(printSummary());
}

void onSignal(int signal) {
    if (gSignal == 0) gSignal = signal;
}

// The removal records: one logged before its file is removed, one after.
const char kRemoveBefore[] = "removeFileAndGetSize Remove File:%s";
const char kRemoveAfter[] = "clearLogs Remove File:%s.";

void observeRecord(const vtlog_record* record, const std::string& text) {
    if (!gProgress) return;
    const bool before = strcmp(record->format, kRemoveBefore) == 0;
    if (!before && strcmp(record->format, kRemoveAfter) != 0) return;
    const size_t prefix = strchr(record->format, ':') - record->format + 1;
    std::string path = text.substr(prefix);
    if (!before && !path.empty()) path.pop_back();  // the record's final "."
    int64_t tenthM = 0;
    auto planned = gPlannedTenthM.find(path);
    struct stat st;
    if (planned != gPlannedTenthM.end()) {
        tenthM = planned->second;
    } else if (before && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        tenthM = st.st_size / kTenthMBytes;
    }
    gProgress->removed(path, tenthM);
}

std::string formatText(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) return std::string();
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

// Plans the run over a view of the disk that only records removals, for the sizes and the
// pauses to come.
void planForProgress(const std::string& root, int recycleSize) {
    DryRunFileSystem fileSystem(root);
    int needM = 0;
    gQuiet = true;
    gQuietPauseMicros = 0;
    {
        bandrec::bandrec_clear_log recycler(fileSystem);
        recycler.clearLogFolder(root.c_str(), recycleSize);
        needM = recycler.mNeedClearSize;
    }
    gQuiet = false;
    for (const PlannedRemoval& removal : fileSystem.removals()) {
        if (!removal.directory) gPlannedTenthM[removal.path] = removal.bytes / kTenthMBytes;
    }
    if (needM > 0)
        gProgress =
                std::make_unique<ProgressLine>(root, needM < 11 ? 11 : needM, gQuietPauseMicros);
}

// Runs bandrec-plan, installed beside this program, on the same root and size in place of this
// process; answers only when it cannot be started.
int runPlan(const RecycleCommand& command) {
    std::string plan = "bandrec-plan";
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0) {
        const std::string path(self, static_cast<size_t>(n));
        plan = path.substr(0, path.rfind('/') + 1) + "bandrec-plan";
    }
    const std::string size = std::to_string(command.recycleSize);
    std::vector<const char*> args = {plan.c_str()};
    if (command.force) args.push_back("--force");
    args.insert(args.end(), {"--", command.root.c_str(), size.c_str(), nullptr});
    fflush(stdout);
    execv(plan.c_str(), const_cast<char* const*>(args.data()));
    fprintf(stderr, "%s: cannot run %s: %s\n", kTool, plan.c_str(), strerror(errno));
    return kExitFailure;
}

}  // namespace

extern "C" int __vtlog_buf_printf(int bufID, const struct vtlog_record* record, ...) {
    if (gQuiet || record == nullptr || record->format == nullptr) {
        stopIfSignalled();
        return 0;
    }
    va_list args;
    va_start(args, record);
    const std::string text = formatText(record->format, args);
    va_end(args);
    observeRecord(record, text);

    const bool shown = shownOnTerminal(record->tag, record->priority);
    if (shown) eraseProgress();
    const struct vtlog_record forwarded = {record->tag, "%s", record->priority};
    int rc = platformPrintf() != nullptr ? platformPrintf()(bufID, &forwarded, text.c_str()) : 0;
    drawProgress();
    // This record's file is removed right after it; the pause that follows is the place to stop.
    if (strcmp(record->format, kRemoveBefore) != 0) stopIfSignalled();
    return rc;
}

extern "C" int usleep(useconds_t micros) {
    if (gQuiet) {
        gQuietPauseMicros += micros;
        return 0;
    }
    using Usleep = int (*)(useconds_t);
    static const Usleep platformUsleep = platformFunction<Usleep>("usleep");
    int rc = gSignal == 0 && platformUsleep != nullptr ? platformUsleep(micros) : 0;
    if (gProgress) {
        gProgress->paused(micros);
        drawProgress();
    }
    stopIfSignalled();
    return rc;
}

extern "C" unsigned int sleep(unsigned int seconds) {
    if (gQuiet) {
        gQuietPauseMicros += int64_t{seconds} * 1000000;
        return 0;
    }
    using Sleep = unsigned int (*)(unsigned int);
    static const Sleep platformSleep = platformFunction<Sleep>("sleep");
    unsigned int rc = gSignal == 0 && platformSleep != nullptr ? platformSleep(seconds) : 0;
    if (gProgress) {
        gProgress->paused(int64_t{seconds} * 1000000);
        drawProgress();
    }
    stopIfSignalled();
    return rc;
}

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
    if (command.action == RecycleCommand::kHelp) {
        writeOutput(kUsage);
        return finishOutput(kTool, 0);
    }
    if (command.action == RecycleCommand::kVersion) {
        printf("%s %s\n", kTool, BANDREC_BANNER_VERSION);
        return finishOutput(kTool, 0);
    }

    if (command.dryRun) return runPlan(command);
    if (!checkLogRoot(command.root, &error)) return fail(kExitFailure, error);
    if (!command.force) {
        gQuiet = true;
        const RootSpelling spelling = checkRootSpelling(command.root);
        gQuiet = false;
        if (spelling.mismatched()) {
            return fail(kExitFailure, rootSpellingMessage(spelling) + " (or use --force)");
        }
    }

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
    gRun.beforeM = treeTenthM(command.root) / 10;
    const bool removalsHidden = !shownOnTerminal("BANDREC_CLEAR_LOG", VTLOG_DEBUG);
    if (isatty(STDERR_FILENO) && removalsHidden) {
        planForProgress(command.root, command.recycleSize);
    }
    stopIfSignalled();

    recyleLogPath(command.root.c_str(), command.recycleSize);
    return printSummary();
}
