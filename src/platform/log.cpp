#include "platform/log.h"

namespace bandrec {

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
