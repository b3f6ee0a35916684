#include "platform/log.h"

#include <stdarg.h>
#include <stdio.h>

namespace bandrec {

namespace {

thread_local RecordSink* tRecordSink = nullptr;

}  // namespace

RecordSink* currentRecordSink() {
    return tRecordSink;
}

RecordRedirect::RecordRedirect(RecordSink* sink) : mPrevious(tRecordSink) {
    tRecordSink = sink;
}

RecordRedirect::~RecordRedirect() {
    tRecordSink = mPrevious;
}

void writeToSink(RecordSink* sink, const vtlog_record* record, ...) {
    va_list args;
    va_start(args, record);
    va_list measure;
    va_copy(measure, args);
    // The format travels in the record; each call site has checked it against its values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = vsnprintf(nullptr, 0, record->format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) (void)vsnprintf(&text[0], text.size() + 1, record->format, args);
#pragma GCC diagnostic pop
    va_end(args);
    sink->write(record->priority, text.c_str());
}

std::string escapeControlBytes(std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    // The bytes of a C1 control character still to escape: its lead byte sets two.
    int c1Bytes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (c1Bytes == 0 && byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) c1Bytes = 2;
        }
        if (c1Bytes == 0 && byte != 0 && !isControlByte(byte) && byte != '\\') {
            escaped += text[i];
            continue;
        }
        if (c1Bytes > 0) --c1Bytes;
        escaped += "\\x";
        escaped += kHexDigits[byte >> 4];
        escaped += kHexDigits[byte & 0x0F];
    }
    return escaped;
}

}  // namespace bandrec
