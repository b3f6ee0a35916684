// Stand-in for the device's log library. Each record is formatted by the platform's own liblog
// in logcat's "threadtime" layout, "MM-DD HH:MM:SS.mmm  PID  TID P TAG     : text", and written
// to stderr; records that the environment's ANDROID_LOG_TAGS filters out, as logcat would, are
// dropped.
#include <log/logprint.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/vtlog.h"
#include "platform/vtlog_filter.h"

namespace {

// The tag of the stand-in's own lines.
const char kOwnTag[] = "vtlog";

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

int writeAll(const char* data, size_t size) {
    size_t left = size;
    while (left > 0) {
        ssize_t written = write(STDERR_FILENO, data, left);
        if (written < 0) return -1;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return static_cast<int>(size);
}

// Formats one record with liblog and writes it in one piece, so that records of other threads
// never interleave. A text of several lines gives a line each, each with its own header.
int writeRecord(int32_t priority, const char* tag, const std::string& text) {
    // Only read once made, as liblog's formatter only reads it; it lives as long as the process.
    static AndroidLogFormat* const sThreadtime = [] {
        AndroidLogFormat* format = android_log_format_new();
        if (format != nullptr) android_log_setPrintFormat(format, FORMAT_THREADTIME);
        return format;
    }();
    if (sThreadtime == nullptr) return -1;

    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    AndroidLogEntry entry{};
    entry.tv_sec = now.tv_sec;
    entry.tv_nsec = now.tv_nsec;
    entry.priority = static_cast<android_LogPriority>(priority);
    entry.uid = static_cast<int32_t>(getuid());
    entry.pid = processId();
    entry.tid = threadId(entry.pid);
    entry.tag = tag != nullptr ? tag : "";
    entry.tagLen = strlen(entry.tag);
    entry.message = text.c_str();
    entry.messageLen = text.size();

    char small[1024];
    size_t length = 0;
    char* line = android_log_formatLogLine(sThreadtime, small, sizeof(small), &entry, &length);
    if (line == nullptr) return -1;
    int result = writeAll(line, length);
    if (line != small) free(line);
    return result;
}

// Whether the filter that ANDROID_LOG_TAGS sets now prints the record; read on every call, so
// that a program may set it at any time before it logs. A filter that liblog refuses is named
// once, the first time its value is met, on a line of the stand-in's own.
bool shouldPrint(const char* tag, int32_t priority) {
    const char* tags = getenv("ANDROID_LOG_TAGS");
    bool made = false;
    const VtlogFilter& filter = VtlogFilter::of(tags, &made);
    if (made && !filter.accepted()) {
        writeRecord(ANDROID_LOG_WARN, kOwnTag,
                    "Invalid filter expression in ANDROID_LOG_TAGS=\"" + std::string(tags) +
                            "\": every record is printed");
    }
    return filter.shouldPrint(tag, priority);
}

}  // namespace

extern "C" int __vtlog_buf_printf(int /*bufID*/, const struct vtlog_record* record, ...) {
    if (record == nullptr || record->format == nullptr) return -1;
    if (!shouldPrint(record->tag, record->priority)) return 0;
    va_list args;
    va_start(args, record);
    std::string text = formatText(record->format, args);
    va_end(args);
    return writeRecord(record->priority, record->tag, text);
}
