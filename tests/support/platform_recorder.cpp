#include "support/platform_recorder.h"

#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/vtlog.h"

namespace bandrec::test {
namespace {

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

// The events since the last reset are the first `count` of `slots`. A reset keeps the slots and
// their texts' room, so that a process recording input after input (a fuzzer) allocates nothing
// per record once warmed up.
struct Recorded {
    std::vector<Event> slots;
    size_t count = 0;

    std::vector<Event>::const_iterator begin() const { return slots.begin(); }
    std::vector<Event>::const_iterator end() const {
        return slots.begin() + static_cast<std::ptrdiff_t>(count);
    }
    // The next slot, its earlier contents still in place.
    Event& add() {
        if (count == slots.size()) slots.emplace_back();
        return slots[count++];
    }
};

Recorded& recorded() {
    static Recorded list;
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
    if (tThreadId == 0) {
        static std::once_flag registered;
        std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, [] { tThreadId = 0; }); });
        tThreadId = gettid();
    }
    return tThreadId;
}

std::function<void(const Event&)>& hook() {
    static std::function<void(const Event&)> callback;
    return callback;
}

// Records one event, filled in place by `fill` under the lock, and hands it to the hook, if any,
// after the lock.
template <typename Fill>
void record(Fill&& fill) {
    std::function<void(const Event&)> callback;
    std::optional<Event> copy;  // made only for a hook
    {
        std::lock_guard<std::mutex> guard(lock());
        Event& event = recorded().add();
        fill(event);
        if (hook()) {
            callback = hook();
            copy = event;
        }
    }
    if (callback) callback(*copy);
}

// A slot filled as a pause of `kind`.
void recordPause(Event::Kind kind, unsigned long pause) {
    const pid_t thread = threadId();
    record([&](Event& event) {
        event.kind = kind;
        event.priority = 0;
        event.tag.clear();
        event.format.clear();
        event.record = nullptr;
        event.text.clear();
        event.pause = pause;
        event.thread = thread;
    });
}

}  // namespace

std::string Event::describe() const {
    std::string out;
    describeInto(&out);
    return out;
}

void Event::describeInto(std::string* out) const {
    switch (kind) {
        case kSleep:
            out->assign("sleep(").append(std::to_string(pause)).append(")");
            return;
        case kUsleep:
            out->assign("usleep(").append(std::to_string(pause)).append(")");
            return;
        case kLog:
            break;
    }
    out->assign(1, vtlogPriorityLetter(priority)).append(" ").append(tag).append(": ").append(text);
}

std::vector<Event> events() {
    std::lock_guard<std::mutex> guard(lock());
    return std::vector<Event>(recorded().begin(), recorded().end());
}

void visitEvents(const std::function<void(const Event&)>& visit) {
    std::lock_guard<std::mutex> guard(lock());
    for (const Event& event : recorded()) visit(event);
}

// The lists below are made under the lock from the events in place: no copy of an event.
std::vector<std::string> describedEvents() {
    std::lock_guard<std::mutex> guard(lock());
    std::vector<std::string> out;
    out.reserve(recorded().count);
    for (const Event& event : recorded()) out.push_back(event.describe());
    return out;
}

size_t describeEvents(std::vector<std::string>* out) {
    std::lock_guard<std::mutex> guard(lock());
    if (out->size() < recorded().count) out->resize(recorded().count);
    size_t i = 0;
    for (const Event& event : recorded()) event.describeInto(&(*out)[i++]);
    return i;
}

std::vector<std::string> logTexts(int priority) {
    std::lock_guard<std::mutex> guard(lock());
    std::vector<std::string> out;
    for (const Event& event : recorded()) {
        if (event.kind == Event::kLog && (priority == 0 || event.priority == priority)) {
            out.push_back(event.text);
        }
    }
    return out;
}

void resetEvents() {
    std::lock_guard<std::mutex> guard(lock());
    recorded().count = 0;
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
    char text[4096];
    va_list args;
    va_start(args, record);
    vsnprintf(text, sizeof(text), record->format, args);
    va_end(args);
    const pid_t thread = bandrec::test::threadId();
    bandrec::test::record([&](Event& event) {
        event.kind = Event::kLog;
        event.priority = record->priority;
        event.tag.assign(record->tag);
        event.format.assign(record->format);
        event.record = record;
        event.text.assign(text);
        event.pause = 0;
        event.thread = thread;
    });
    return 0;
}

extern "C" unsigned int sleep(unsigned int seconds) {
    if (bandrec::test::waitsForReal()) {
        bandrec::test::reallyWait(seconds * 1000000LL);
        return 0;
    }
    bandrec::test::recordPause(Event::kSleep, seconds);
    return 0;
}

extern "C" int usleep(useconds_t micros) {
    if (bandrec::test::waitsForReal()) {
        bandrec::test::reallyWait(micros);
        return 0;
    }
    bandrec::test::recordPause(Event::kUsleep, micros);
    return 0;
}
