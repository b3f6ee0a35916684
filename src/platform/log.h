// The recycler's logging macros over the record-based platform call.
#ifndef BANDREC_PLATFORM_LOG_H
#define BANDREC_PLATFORM_LOG_H

#include <string>
#include <string_view>

#include "platform/vtlog.h"

namespace bandrec {

inline constexpr const char kLogTag[] = "BANDREC_CLEAR_LOG";
inline constexpr int kLogBuffer = VTLOG_MAIN_BUFFER;

// Lets the compiler check a format string that travels inside a log record.
__attribute__((format(printf, 1, 2))) inline void checkLogFormat(const char*, ...) {}

// The bytes that a log reader or a terminal acts on rather than shows: 0x01-0x1F and 0x7F. A line
// feed among them would start what reads as a record of its own.
inline bool isControlByte(unsigned char byte) {
    return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F;
}

// Whether `text` starts with a C1 control character in UTF-8 (U+0080 to U+009F, C2 80 to C2 9F),
// which a terminal may take for a command such as CSI.
inline bool startsC1Control(const char* text) {
    return static_cast<unsigned char>(text[0]) == 0xC2 &&
           static_cast<unsigned char>(text[1]) >= 0x80 &&
           static_cast<unsigned char>(text[1]) <= 0x9F;
}

// Whether `text` holds a byte that escapeControlBytes writes otherwise.
inline bool holdsControlByte(const char* text) {
    for (; *text != '\0'; ++text) {
        if (isControlByte(static_cast<unsigned char>(*text)) || *text == '\\' ||
            startsC1Control(text)) {
            return true;
        }
    }
    return false;
}

// `text` with each control byte, each byte of a C1 control character and each backslash written
// as "\xNN", two lowercase hex digits; every other byte is kept as it is. A backslash is escaped
// too so that the escaped text reads back to exactly one text. NUL, which no record's text can
// hold, is escaped as well, for the tools' texts.
std::string escapeControlBytes(std::string_view text);

// A text argument of a record as the record shows it: the caller's own text when it holds nothing
// to escape, which costs no copy, else an escaped copy that lives as long as the holder.
class LogText {
  public:
    explicit LogText(const char* text) : mText(text) {
        if (text != nullptr && holdsControlByte(text)) {
            mEscaped = escapeControlBytes(text);
            mText = mEscaped.c_str();
        }
    }
    LogText(const LogText&) = delete;
    LogText& operator=(const LogText&) = delete;

    const char* get() const { return mText; }

  private:
    const char* mText;
    std::string mEscaped;
};

// What a record's argument hands to the platform call: texts through LogText, every other value
// as it is.
template <typename T>
class LogArgument {
  public:
    explicit LogArgument(T value) : mValue(value) {}
    T get() const { return mValue; }

  private:
    T mValue;
};

template <>
class LogArgument<const char*> : public LogText {
  public:
    explicit LogArgument(const char* text) : LogText(text) {}
};

template <>
class LogArgument<char*> : public LogText {
  public:
    explicit LogArgument(char* text) : LogText(text) {}
};

// Where the records of this thread go in place of the platform log while a RecordRedirect lives:
// a dry run's, which writes nothing to the platform log but tells its caller what it would write.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    // One record: its priority and its text, formatted as the platform would format it.
    virtual void write(int priority, const char* text) = 0;
    // Whether write() would take a record now: one it would drop is not formatted at all.
    virtual bool takesRecords() const { return true; }
};

// The sink of this thread's records, or nullptr while they go to the platform log.
RecordSink* currentRecordSink();

// Sends the records of this thread to `sink` for as long as it lives (nullptr: to the platform
// log), then back to where they went before.
class RecordRedirect {
  public:
    explicit RecordRedirect(RecordSink* sink);
    ~RecordRedirect();
    RecordRedirect(const RecordRedirect&) = delete;
    RecordRedirect& operator=(const RecordRedirect&) = delete;

  private:
    RecordSink* mPrevious;
};

// Formats `record` with the values that follow, as the platform would, and hands it to `sink`.
void writeToSink(RecordSink* sink, const vtlog_record* record, ...);

// The holders are temporaries of the one full expression that makes the call, so every escaped
// copy outlives the call and is freed right after it.
template <typename... Args>
inline void writeLogRecord(const vtlog_record* record, Args... args) {
    if (RecordSink* sink = currentRecordSink()) {
        if (sink->takesRecords()) writeToSink(sink, record, LogArgument<Args>(args).get()...);
        return;
    }
    (void)__vtlog_buf_printf(kLogBuffer, record, LogArgument<Args>(args).get()...);
}

}  // namespace bandrec

// Each expansion owns one static record, so every call site has a record of its own.
#define BANDREC_LOG(prio, fmt, ...)                                       \
    do {                                                                  \
        ::bandrec::checkLogFormat(fmt, ##__VA_ARGS__);                    \
        static const vtlog_record kRecord{::bandrec::kLogTag, fmt, prio}; \
        ::bandrec::writeLogRecord(&kRecord, ##__VA_ARGS__);               \
    } while (0)

#define BANDREC_LOGD(fmt, ...) BANDREC_LOG(VTLOG_DEBUG, fmt, ##__VA_ARGS__)
#define BANDREC_LOGI(fmt, ...) BANDREC_LOG(VTLOG_INFO, fmt, ##__VA_ARGS__)
#define BANDREC_LOGE(fmt, ...) BANDREC_LOG(VTLOG_ERROR, fmt, ##__VA_ARGS__)

#endif  // BANDREC_PLATFORM_LOG_H
