#include "platform/vtlog_filter.h"

#include <string.h>

#include <string>

namespace {

constexpr int32_t kVerbose = 2;

// The priority of one filter letter, or -1 for anything else.
int32_t letterPriority(const std::string& letter) {
    if (letter.size() != 1) return -1;
    switch (letter[0]) {
        case 'V':
        case 'v':
            return 2;
        case 'D':
        case 'd':
            return 3;
        case 'I':
        case 'i':
            return 4;
        case 'W':
        case 'w':
            return 5;
        case 'E':
        case 'e':
            return 6;
        case 'F':
        case 'f':
            return 7;
        case 'S':
        case 's':
            return kVtlogSilent;
        default:
            return -1;
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

int32_t vtlogThreshold(const char* tags, const char* tag) {
    if (tags == nullptr) return kVerbose;
    const std::string own(tag != nullptr ? tag : "");
    int32_t named = -1;     // the last valid entry for `tag`
    int32_t fallback = -1;  // the last valid "*" entry
    const char* p = tags;
    while (*p != '\0') {
        while (isBlank(*p)) ++p;
        const char* start = p;
        while (*p != '\0' && !isBlank(*p)) ++p;
        if (p == start) break;
        std::string entry(start, static_cast<size_t>(p - start));

        // The tag is everything before the last colon, so a tag may itself hold colons.
        size_t colon = entry.rfind(':');
        std::string name = colon == std::string::npos ? entry : entry.substr(0, colon);
        int32_t priority =
                colon == std::string::npos ? kVerbose : letterPriority(entry.substr(colon + 1));
        if (name.empty() || priority < 0) continue;
        if (name == "*") {
            fallback = priority;
        } else if (name == own) {
            named = priority;
        }
    }
    if (named >= 0) return named;
    if (fallback >= 0) return fallback;
    return kVerbose;
}
