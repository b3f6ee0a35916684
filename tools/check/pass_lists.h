// The folder lists of a finished run, read from the recycler the check drives.
#ifndef BANDREC_TOOLS_CHECK_PASS_LISTS_H
#define BANDREC_TOOLS_CHECK_PASS_LISTS_H

#include <string>
#include <vector>

#include "driver/bandrec_clear_log.h"

namespace bandrec::tools {

// The folder lists of a finished run, as the passes walked them.
struct PassLists {
    std::vector<std::string> normal;   // pass 1 (folders the top index does not name)
    std::vector<std::string> tree;     // pass 2 (named folders)
    std::vector<std::string> running;  // pass 3
    std::vector<std::string> bin;      // pass 4 (deferred from passes 1 and 2)
    std::vector<std::string> ee;       // pass 5
};

// The pass lists of a run, as its recycler holds them after the run.
PassLists passLists(const bandrec_clear_log& run);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_PASS_LISTS_H
