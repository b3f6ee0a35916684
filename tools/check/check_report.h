// A layout report for people (one line per finding and a summary) and for programs (JSON).
#ifndef BANDREC_TOOLS_CHECK_CHECK_REPORT_H
#define BANDREC_TOOLS_CHECK_CHECK_REPORT_H

#include <string>

#include "check/layout_check.h"

namespace bandrec::tools {

// "SEVERITY CODE PATH: explanation" per finding, most severe first, then one summary line with
// the counts and the freeable figure. Control bytes in paths are shown as \xNN, so every finding
// stays on its line.
std::string formatCheckText(const LayoutReport& report);

// One JSON document: the findings, the counts, the figures and the exit status.
std::string formatCheckJson(const LayoutReport& report);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_CHECK_REPORT_H
