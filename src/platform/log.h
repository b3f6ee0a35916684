// The recycler's logging macros over the record-based platform call.
#ifndef BANDREC_PLATFORM_LOG_H
#define BANDREC_PLATFORM_LOG_H

#include "platform/vtlog.h"

namespace bandrec {

inline constexpr const char kLogTag[] = "BANDREC_CLEAR_LOG";
inline constexpr int kLogBuffer = VTLOG_MAIN_BUFFER;

// Lets the compiler check a format string that travels inside a log record.
__attribute__((format(printf, 1, 2))) inline void checkLogFormat(const char*, ...) {}

}  // namespace bandrec

// Each expansion owns one static record, so every call site has a record of its own.
#define BANDREC_LOG(prio, fmt, ...)                                               \
    do {                                                                          \
        ::bandrec::checkLogFormat(fmt, ##__VA_ARGS__);                            \
        static const vtlog_record kRecord{::bandrec::kLogTag, fmt, prio};         \
        (void)__vtlog_buf_printf(::bandrec::kLogBuffer, &kRecord, ##__VA_ARGS__); \
    } while (0)

#define BANDREC_LOGD(fmt, ...) BANDREC_LOG(VTLOG_DEBUG, fmt, ##__VA_ARGS__)
#define BANDREC_LOGI(fmt, ...) BANDREC_LOG(VTLOG_INFO, fmt, ##__VA_ARGS__)
#define BANDREC_LOGE(fmt, ...) BANDREC_LOG(VTLOG_ERROR, fmt, ##__VA_ARGS__)

#endif  // BANDREC_PLATFORM_LOG_H
