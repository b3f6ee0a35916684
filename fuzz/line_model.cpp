/*
 * Splits bytes at CR into views of the caller's buffer, which must outlive the returned lines.
 */
#include "line_model.h"

#include <stdlib.h>

#include "fs/units.h"

namespace bandrec::fuzz {

std::vector<ModelLine> modelLines(std::string_view bytes) {
    std::vector<ModelLine> lines;
    modelLines(bytes, lines);
    return lines;
}

void modelLines(std::string_view bytes, std::vector<ModelLine>& lines) {
    lines.clear();
    size_t start = 0;
    while (start <= bytes.size()) {
        size_t end = bytes.find('\r', start);
        if (end == bytes.npos) end = bytes.size();
        // "\r\rA" gives only "A": at each CR, end equals start.
        if (end > start) {
            const std::string_view text = bytes.substr(start, end - start);
            const bool valid = text.size() <= kMaxPathLength && text.find('\0') == text.npos;
            lines.push_back({text, end < bytes.size(), valid});
        }
        // With no CR left, this makes start size() + 1 and ends the loop.
        start = end + 1;
    }
}

void check(bool condition) {
    if (!condition) abort();
}

}  // namespace bandrec::fuzz
