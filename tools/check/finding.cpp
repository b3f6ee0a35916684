/*
 * Turns a finding code into a finished finding. The header's macro list expands here into an array
 * of rows, a code's enumeration value picks its row, and makeFinding copies the row's text while
 * putting the caller's details in. The small helpers word counts, severities and endings.
 */
#include "check/finding.h"

#include "common/tenth_m.h"

namespace bandrec::tools {

const FindingKind kFindingKinds[] = {
#define BANDREC_FINDING_KIND(id, code, severity, text) \
    {FindingCode::k##id, code, Severity::severity, text},
        BANDREC_FOREACH_FINDING(BANDREC_FINDING_KIND)
#undef BANDREC_FINDING_KIND
};
// The header declares the array without a bound, so its size can be taken only here, where the
// rows are known.
const size_t kFindingKindCount = sizeof(kFindingKinds) / sizeof(kFindingKinds[0]);

const FindingKind& findingKind(FindingCode code) {
    // The table is in the enumeration's order.
    return kFindingKinds[static_cast<size_t>(code)];
}

Finding makeFinding(FindingCode code, const std::string& path,
                    std::initializer_list<std::string> details, int64_t count, int64_t tenthM) {
    const FindingKind& kind = findingKind(code);
    // The details are text from disk: they fill the placeholders and are never read as a format.
    std::string text;
    auto detail = details.begin();
    for (const char* c = kind.text; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == 's') {
            // A placeholder without a detail left becomes nothing and surplus details are dropped,
            // so a wrong number of details goes unreported.
            if (detail != details.end()) text += *detail++;
            ++c;
            continue;
        }
        text += *c;
    }
    return {kind.severity, kind.code, path, std::move(text), count, tenthM};
}

std::string outOfReach(bool running, int64_t tenthM) {
    return running ? "the running folder is never removed whole, so " + tenthMWithUnit(tenthM) +
                             " stay out of reach"
                   : "they are only removed with the whole folder";
}

std::string counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char* severityName(Severity severity) {
    switch (severity) {
        case Severity::kError:
            return "ERROR";
        case Severity::kWarning:
            return "WARNING";
        case Severity::kNote:
            return "NOTE";
    }
    return "NOTE";
}

}  // namespace bandrec::tools
