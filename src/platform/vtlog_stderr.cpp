// Stand-in for the device's log library: prints each record on stderr in logcat's "threadtime"
// layout, "MM-DD HH:MM:SS.mmm  PID  TID P TAG: text". Records below the threshold that the
// environment's ANDROID_LOG_TAGS sets for their tag are dropped, as on a device.
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/vtlog.h"
#include "platform/vtlog_filter.h"

namespace {

char priorityLetter(int32_t priority) {
    switch (priority) {
        case 2:
            return 'V';
        case VTLOG_DEBUG:
            return 'D';
        case VTLOG_INFO:
            return 'I';
        case 5:
            return 'W';
        case VTLOG_ERROR:
            return 'E';
        case 7:
            return 'F';
        default:
            return '?';
    }
}

std::string formatText(const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int needed = vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (needed < 0) return std::string();
    if (static_cast<size_t>(needed) < sizeof(small)) return std::string(small, needed);
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

// The process and thread ids of the header, asked of the kernel once per thread; a forked child
// asks again.
std::atomic<int> gProcessId{0};
thread_local int tThreadId = 0;
thread_local int tThreadIdOfProcess = 0;

int processId() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, [] { gProcessId = 0; }); });
    int pid = gProcessId.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<int>(getpid());
        gProcessId.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

int threadId(int pid) {
    if (tThreadIdOfProcess != pid) {
        tThreadId = static_cast<int>(gettid());
        tThreadIdOfProcess = pid;
    }
    return tThreadId;
}

std::string header(int32_t priority, const char* tag) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The date and time to the second, made again only when the second changes.
    thread_local time_t tStampSecond = -1;
    thread_local char tStamp[32];
    if (now.tv_sec != tStampSecond) {
        struct tm local;
        localtime_r(&now.tv_sec, &local);
        strftime(tStamp, sizeof(tStamp), "%m-%d %H:%M:%S", &local);
        tStampSecond = now.tv_sec;
    }
    char line[128];
    snprintf(line, sizeof(line), "%s.%03ld %5d %5d %c ", tStamp,
             static_cast<long>(now.tv_usec / 1000), processId(), threadId(processId()),
             priorityLetter(priority));
    return std::string(line) + (tag != nullptr ? tag : "") + ": ";
}

}  // namespace

extern "C" int __vtlog_buf_printf(int /*bufID*/, const struct vtlog_record* record, ...) {
    if (record == nullptr || record->format == nullptr) return -1;
    // Read on every call, so a program may set its threshold at any time before it logs.
    if (record->priority < vtlogThreshold(getenv("ANDROID_LOG_TAGS"), record->tag)) return 0;
    va_list args;
    va_start(args, record);
    std::string text = formatText(record->format, args);
    va_end(args);

    // Like logcat, a text of several lines is printed line by line, each with its own header;
    // the whole record goes out in one write so that records of other threads never interleave.
    const std::string prefix = header(record->priority, record->tag);
    std::string out;
    size_t start = 0;
    do {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out += prefix;
        out.append(text, start, end - start);
        out += '\n';
        start = end + 1;
    } while (start < text.size());

    const char* data = out.data();
    size_t left = out.size();
    while (left > 0) {
        ssize_t written = write(STDERR_FILENO, data, left);
        if (written < 0) return -1;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return static_cast<int>(out.size());
}
