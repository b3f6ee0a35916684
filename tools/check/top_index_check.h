// The layout check's reading of the top index: its line ends, its lines, and the folders it
// names against the disk.
#ifndef BANDREC_TOOLS_CHECK_TOP_INDEX_CHECK_H
#define BANDREC_TOOLS_CHECK_TOP_INDEX_CHECK_H

#include <string>
#include <vector>

#include "check/check_context.h"

namespace bandrec::tools {

struct TopIndex {
    std::vector<std::string> named;  // the folders it names, as the reader takes them
    std::string running;             // the last of them; empty when it names none
};

// Reads the top index of `context.root` with the recycler's reader and adds its findings.
TopIndex checkTopIndex(CheckContext& context);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_TOP_INDEX_CHECK_H
