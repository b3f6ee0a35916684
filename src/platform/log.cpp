#include "platform/log.h"

#include <stdarg.h>
#include <stdio.h>

#include <new>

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
    // Most records fit here; a longer one is formatted again at its length. A record may be
    // written as a run unwinds, so a failure to allocate shows the text cut short rather than
    // throwing.
    char shortText[512];
    va_list args;
    va_start(args, record);
    va_list again;
    va_copy(again, args);
    // The format travels in the record; each call site has checked it against its values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = vsnprintf(shortText, sizeof(shortText), record->format, args);
    va_end(args);
    std::string longText;
    if (length >= static_cast<int>(sizeof(shortText))) {
        try {
            longText.resize(static_cast<size_t>(length));
            (void)vsnprintf(&longText[0], longText.size() + 1, record->format, again);
        } catch (const std::bad_alloc&) {
            longText.clear();
        }
    }
#pragma GCC diagnostic pop
    va_end(again);
    if (length < 0) shortText[0] = '\0';
    sink->write(record->priority, longText.empty() ? shortText : longText.c_str());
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
