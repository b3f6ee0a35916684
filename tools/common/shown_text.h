// Text from disk as a terminal shows it.
#ifndef BANDREC_TOOLS_COMMON_SHOWN_TEXT_H
#define BANDREC_TOOLS_COMMON_SHOWN_TEXT_H

#include <string>

namespace bandrec::tools {

// `text` escaped as the library's records show a text: every control byte (NUL, 0x01 to 0x1f and
// 0x7f), both bytes of a C1 control character (C2 80 to C2 9F) and every backslash written as
// \xNN, two lowercase hex digits. A path can then neither move the cursor, clear the line nor
// start a line of its own, and the shown text reads back to exactly one path.
std::string shownText(const std::string& text);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_SHOWN_TEXT_H
