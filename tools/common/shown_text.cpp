/*
 * Gives the tools the library's own control-byte escaping.
 */
#include "common/shown_text.h"

#include "platform/log.h"

namespace bandrec::tools {

std::string shownText(const std::string& text) {
    return escapeControlBytes(text);
}

}  // namespace bandrec::tools
