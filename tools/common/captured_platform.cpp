/*
 * Defines the log call, sleep and usleep, so a program linked with it keeps log records in memory
 * and adds up pauses without waiting. Both build up over calls until resetCapture clears them, so
 * reset before each run to be looked at.
 */
#include "common/captured_platform.h"

#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/vtlog.h"
#include "platform/vtlog_filter.h"

namespace bandrec::tools {
namespace {

std::vector<CapturedRecord>& records() {
    static std::vector<CapturedRecord> kRecords;
    return kRecords;
}

int64_t gPauseMicros = 0;

}  // namespace

std::string CapturedRecord::describe() const {
    return std::string(1, vtlogPriorityLetter(priority)) + " " + tag + ": " + text;
}

void resetCapture() {
    records().clear();
    gPauseMicros = 0;
}

const std::vector<CapturedRecord>& capturedRecords() {
    return records();
}

int64_t capturedPauseMicros() {
    return gPauseMicros;
}

}  // namespace bandrec::tools

extern "C" int __vtlog_buf_printf(int /*bufID*/, const struct vtlog_record* record, ...) {
    if (record == nullptr || record->format == nullptr) return 0;
    va_list args;
    va_start(args, record);
    va_list copy;
    va_copy(copy, args);
    // Measures on a copy, since a va_list cannot be read twice. A text of 4 characters gets a
    // buffer of 5 for the closing NUL, which the resize drops; a formatting error leaves it empty.
    const int needed = vsnprintf(nullptr, 0, record->format, copy);
    va_end(copy);
    std::string text(needed > 0 ? static_cast<size_t>(needed) + 1 : 1, '\0');
    if (needed > 0) vsnprintf(&text[0], text.size(), record->format, args);
    va_end(args);
    text.resize(needed > 0 ? static_cast<size_t>(needed) : 0);
    bandrec::tools::records().push_back(
            {record->priority, record->tag != nullptr ? record->tag : "", std::move(text)});
    return 0;
}

extern "C" unsigned int sleep(unsigned int seconds) {
    bandrec::tools::gPauseMicros += int64_t{seconds} * 1000000;
    return 0;
}

extern "C" int usleep(useconds_t micros) {
    bandrec::tools::gPauseMicros += micros;
    return 0;
}
