/*
 * Copies text byte by byte, so a newline comes out as the four characters \x0a while UTF-8
 * sequences pass unchanged.
 */
#include "common/shown_text.h"

namespace bandrec::tools {

std::string shownText(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    // Unsigned, or bytes from 0x80 up could compare below 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace bandrec::tools
