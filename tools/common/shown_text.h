// Text from disk as a terminal shows it.
#ifndef BANDREC_TOOLS_COMMON_SHOWN_TEXT_H
#define BANDREC_TOOLS_COMMON_SHOWN_TEXT_H

#include <string>

namespace bandrec::tools {

// `text` with every control byte (0x01 to 0x1f and 0x7f, and NUL) written as \xNN, two lowercase
// hex digits, so that a path cannot move the cursor, clear the line or start a line of its own.
std::string shownText(const std::string& text);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_SHOWN_TEXT_H
