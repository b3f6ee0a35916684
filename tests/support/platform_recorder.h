// The recording platform fake: the log call and the pauses, recorded into one ordered list of
// events. Executables that link it (tests, fuzzers, the dry run) define __vtlog_buf_printf, sleep
// and usleep, which win over the shared libraries' at link and load time; no recorded pause
// really waits. silent_platform.cpp is its silent twin.
#ifndef BANDREC_TESTS_SUPPORT_PLATFORM_RECORDER_H
#define BANDREC_TESTS_SUPPORT_PLATFORM_RECORDER_H

#include <sys/types.h>

#include "platform/vtlog.h"

#include <functional>
#include <string>
#include <vector>

namespace bandrec::test {

struct Event {
    enum Kind { kLog, kSleep, kUsleep } kind = kLog;
    int priority = 0;              // log records only
    std::string tag;               // log records only
    std::string format;            // log records only
    const void* record = nullptr;  // the call site's record, log records only
    std::string text;              // the formatted text of a log record
    unsigned long pause = 0;       // seconds for sleep, microseconds for usleep
    pid_t thread = 0;              // the thread that made the call

    // "D BANDREC_CLEAR_LOG: text", "sleep(1)" or "usleep(500000)": easy to compare and print.
    std::string describe() const;
    // The same into `out`, whose room is kept.
    void describeInto(std::string* out) const;
};

// A snapshot of everything recorded since the last reset.
std::vector<Event> events();
// Calls `visit` with every event recorded since the last reset, in order, without copying them.
// `visit` must not log or pause.
void visitEvents(const std::function<void(const Event&)>& visit);
// The describe() form of every event, in order.
std::vector<std::string> describedEvents();
// The same into the first elements of `out`, answering how many. `out` only grows and its
// strings keep their room: once warmed up, a process that describes run after run (a fuzzer)
// neither allocates nor frees here.
size_t describeEvents(std::vector<std::string>* out);
// The formatted texts of the log records at `priority` (0 for all), in order.
std::vector<std::string> logTexts(int priority = 0);
void resetEvents();

// Called on every recorded event (log records and pauses), outside the recorder's lock; lets a
// test act at a chosen moment of a run. Cleared by resetEvents().
void setLogHook(std::function<void(const Event&)> hook);

// For a process whose own other threads must really wait (a fuzzer's): from the first scope on
// (from the start, when built with BANDREC_SCOPED_PAUSES_ONLY), only the pauses of a thread
// inside a scope are recorded and return at once.
class RecordedPausesScope {
  public:
    RecordedPausesScope();
    ~RecordedPausesScope();
    RecordedPausesScope(const RecordedPausesScope&) = delete;
    RecordedPausesScope& operator=(const RecordedPausesScope&) = delete;
};

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_PLATFORM_RECORDER_H
