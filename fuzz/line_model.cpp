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
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\r') continue;
        if (i > start) {
            const std::string_view text = bytes.substr(start, i - start);
            const bool valid = text.size() <= kMaxPathLength && text.find('\0') == text.npos;
            lines.push_back({text, i < bytes.size(), valid});
        }
        start = i + 1;
    }
}

void check(bool condition) {
    if (!condition) abort();
}

}  // namespace bandrec::fuzz
