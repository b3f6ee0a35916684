#include "support/platform_recorder.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/vtlog.h"

namespace bandrec::test {
namespace {

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Event>& recorded() {
    static std::vector<Event> list;
    return list;
}

// A fuzzer's build records only scoped pauses from the start: libFuzzer's own threads pause too.
#ifdef BANDREC_SCOPED_PAUSES_ONLY
std::atomic<bool> gPausesScoped{true};
#else
std::atomic<bool> gPausesScoped{false};
#endif
thread_local bool tInPausesScope = false;

// True when the calling thread's pause is to really wait rather than be recorded.
bool waitsForReal() {
    return gPausesScoped.load(std::memory_order_relaxed) && !tInPausesScope;
}

void reallyWait(long long micros) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(micros / 1000000);
    ts.tv_nsec = static_cast<long>(micros % 1000000) * 1000;
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// The calling thread's id, asked of the kernel once per thread rather than once per record; a
// forked child, whose one thread has a new id, asks again.
thread_local pid_t tThreadId = 0;

pid_t threadId() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, [] { tThreadId = 0; }); });
    if (tThreadId == 0) tThreadId = gettid();
    return tThreadId;
}

std::function<void(const Event&)>& hook() {
    static std::function<void(const Event&)> callback;
    return callback;
}

void record(Event event) {
    std::function<void(const Event&)> callback;
    {
        std::lock_guard<std::mutex> guard(lock());
        callback = hook();
        // Moved in unless a hook wants it after the lock: no copy of its texts otherwise.
        recorded().push_back(callback ? event : std::move(event));
    }
    if (callback) callback(event);
}

}  // namespace

std::string Event::describe() const {
    switch (kind) {
        case kSleep:
            return "sleep(" + std::to_string(pause) + ")";
        case kUsleep:
            return "usleep(" + std::to_string(pause) + ")";
        case kLog:
            break;
    }
    return std::string(1, vtlogPriorityLetter(priority)) + " " + tag + ": " + text;
}

std::vector<Event> events() {
    std::lock_guard<std::mutex> guard(lock());
    return recorded();
}

void visitEvents(const std::function<void(const Event&)>& visit) {
    std::lock_guard<std::mutex> guard(lock());
    for (const Event& event : recorded()) visit(event);
}

std::vector<std::string> describedEvents() {
    std::vector<std::string> out;
    for (const Event& event : events()) out.push_back(event.describe());
    return out;
}

std::vector<std::string> logTexts(int priority) {
    std::vector<std::string> out;
    for (const Event& event : events()) {
        if (event.kind == Event::kLog && (priority == 0 || event.priority == priority)) {
            out.push_back(event.text);
        }
    }
    return out;
}

void resetEvents() {
    std::lock_guard<std::mutex> guard(lock());
    recorded().clear();
    hook() = nullptr;
}

void setLogHook(std::function<void(const Event&)> callback) {
    std::lock_guard<std::mutex> guard(lock());
    hook() = std::move(callback);
}

RecordedPausesScope::RecordedPausesScope() {
    gPausesScoped = true;
    tInPausesScope = true;
}

RecordedPausesScope::~RecordedPausesScope() {
    tInPausesScope = false;
}

}  // namespace bandrec::test

using bandrec::test::Event;

extern "C" int __vtlog_buf_printf(int /*bufID*/, const struct vtlog_record* record, ...) {
    Event event;
    event.kind = Event::kLog;
    event.priority = record->priority;
    event.tag = record->tag;
    event.format = record->format;
    event.record = record;
    event.thread = bandrec::test::threadId();
    char text[4096];
    va_list args;
    va_start(args, record);
    vsnprintf(text, sizeof(text), record->format, args);
    va_end(args);
    event.text = text;
    bandrec::test::record(std::move(event));
    return 0;
}

extern "C" unsigned int sleep(unsigned int seconds) {
    if (bandrec::test::waitsForReal()) {
        bandrec::test::reallyWait(seconds * 1000000LL);
        return 0;
    }
    Event event;
    event.kind = Event::kSleep;
    event.pause = seconds;
    event.thread = bandrec::test::threadId();
    bandrec::test::record(std::move(event));
    return 0;
}

extern "C" int usleep(useconds_t micros) {
    if (bandrec::test::waitsForReal()) {
        bandrec::test::reallyWait(micros);
        return 0;
    }
    Event event;
    event.kind = Event::kUsleep;
    event.pause = micros;
    event.thread = bandrec::test::threadId();
    bandrec::test::record(std::move(event));
    return 0;
}
