// The platform log service: one record per call site, printed through __vtlog_buf_printf.
#ifndef BANDREC_PLATFORM_VTLOG_H
#define BANDREC_PLATFORM_VTLOG_H

#include <stdint.h>

// Android log priorities used by the recycler.
enum {
    VTLOG_DEBUG = 3,
    VTLOG_INFO = 4,
    VTLOG_ERROR = 6,
};

// The letter logcat shows for `priority`: V, D, I, W, E, F, or '?' for another value.
inline char vtlogPriorityLetter(int32_t priority) {
    static constexpr char kLetters[] = "??VDIWEF";
    return priority >= 0 && priority < 8 ? kLetters[priority] : '?';
}

// The main log buffer, the only one the recycler writes to.
#define VTLOG_MAIN_BUFFER 0

// A call site's constant record. The field order is part of the device ABI.
struct vtlog_record {
    const char* tag;
    const char* format;
    int32_t priority;
};

extern "C" __attribute__((visibility("default"))) int __vtlog_buf_printf(
        int bufID, const struct vtlog_record* record, ...);

#endif  // BANDREC_PLATFORM_VTLOG_H
