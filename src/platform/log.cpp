/*
 * Copies a text byte by byte, spelling out control bytes in hex.
 */
#include "platform/log.h"

namespace bandrec {

std::string escapeControlBytes(std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string escaped;
    // A lower bound: each control byte grows from one byte to four, 0x0A becoming "\x0a".
    escaped.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!isControlByte(byte)) {
            escaped += c;
            continue;
        }
        escaped += "\\x";
        escaped += kHexDigits[byte >> 4];
        escaped += kHexDigits[byte & 0x0F];
    }
    return escaped;
}

}  // namespace bandrec
