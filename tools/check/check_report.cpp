#include "check/check_report.h"

#include <stdio.h>

namespace bandrec::tools {
namespace {

std::string shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string megabytes(int64_t tenthM) {
    char text[48];
    snprintf(text, sizeof(text), "%lld.%lld", static_cast<long long>(tenthM / 10),
             static_cast<long long>(tenthM % 10));
    return text;
}

std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The length of the UTF-8 sequence that starts `text` at `i`, or 0 when it is not one.
size_t utf8Length(const std::string& text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 0;
    }
    return length;
}

// A JSON string. Paths are bytes: a byte that is not part of valid UTF-8 becomes the code point
// of the same number, so the document stays valid and the byte can still be told.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (size_t length = utf8Length(text, i)) {
            out.append(text, i, length);
            i += length - 1;
        } else {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        }
    }
    return out + "\"";
}

}  // namespace

std::string formatCheckText(const LayoutReport& report) {
    std::string out;
    for (const Finding& f : report.findings) {
        out += std::string(severityName(f.severity)) + " " + f.code + " " + shown(f.path) + ": " +
               shown(f.text) + "\n";
    }
    const FreeableFigure& figure = report.figure;
    out += "summary " + shown(report.root) + ": " +
           plural(report.count(Severity::kError), "error", "errors") + ", " +
           plural(report.count(Severity::kWarning), "warning", "warnings") + ", " +
           plural(report.count(Severity::kNote), "note", "notes") + "; size " +
           std::to_string(figure.sizeM()) + " M, at most " + megabytes(figure.freeableTenthM()) +
           " M freeable (not named " + megabytes(figure.normalTenthM) + ", named " +
           megabytes(figure.treeTenthM) + ", running " + megabytes(figure.runningTenthM) +
           ", .bin " + megabytes(figure.binTenthM) + ", EE " + megabytes(figure.eeTenthM) + "), " +
           std::to_string(figure.floorM()) + " M left";
    if (report.hasRecycleSize) {
        out += "; recycle size " + std::to_string(report.recycleSize) + " M " +
               (figure.sizeM() <= report.recycleSize ? "already met"
                : report.reachesRecycleSize()        ? "reachable"
                                                     : "not reachable");
    }
    return out + "\n";
}

std::string formatCheckJson(const LayoutReport& report) {
    std::string out = "{\n  \"root\": " + jsonString(report.root) + ",\n  \"findings\": [";
    for (size_t i = 0; i < report.findings.size(); ++i) {
        const Finding& f = report.findings[i];
        out += std::string(i == 0 ? "\n" : ",\n") + "    {\"severity\": \"" +
               severityName(f.severity) + "\", \"code\": \"" + f.code +
               "\", \"path\": " + jsonString(f.path) + ", \"text\": " + jsonString(f.text) +
               ", \"count\": " + std::to_string(f.count) +
               ", \"tenthM\": " + std::to_string(f.tenthM) + "}";
    }
    const FreeableFigure& figure = report.figure;
    out += std::string(report.findings.empty() ? "" : "\n  ") + "],\n";
    out += "  \"errors\": " + std::to_string(report.count(Severity::kError)) +
           ",\n  \"warnings\": " + std::to_string(report.count(Severity::kWarning)) +
           ",\n  \"notes\": " + std::to_string(report.count(Severity::kNote)) + ",\n";
    out += "  \"figures\": {\n    \"sizeM\": " + std::to_string(figure.sizeM()) +
           ",\n    \"sizeTenthM\": " + std::to_string(figure.sizeTenthM) +
           ",\n    \"freeableTenthM\": " + std::to_string(figure.freeableTenthM()) +
           ",\n    \"freeableTenthMByPass\": {\"normal\": " + std::to_string(figure.normalTenthM) +
           ", \"tree\": " + std::to_string(figure.treeTenthM) +
           ", \"running\": " + std::to_string(figure.runningTenthM) +
           ", \"bin\": " + std::to_string(figure.binTenthM) +
           ", \"ee\": " + std::to_string(figure.eeTenthM) +
           "},\n    \"leftM\": " + std::to_string(figure.floorM()) + ",\n    \"recycleSizeM\": " +
           (report.hasRecycleSize ? std::to_string(report.recycleSize) : "null") +
           ",\n    \"reachesRecycleSize\": " +
           (report.hasRecycleSize ? (report.reachesRecycleSize() ? "true" : "false") : "null") +
           "\n  },\n";
    out += "  \"exitStatus\": " + std::to_string(exitStatusOf(report)) + "\n}\n";
    return out;
}

}  // namespace bandrec::tools
