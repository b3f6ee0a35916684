// How much one recycle could free at most from a log root, by pass.
#ifndef BANDREC_TOOLS_CHECK_FREEABLE_FIGURE_H
#define BANDREC_TOOLS_CHECK_FREEABLE_FIGURE_H

#include <string>

#include "check/layout_check.h"

namespace bandrec::tools {

// Runs the recycler's own code over `root` as a dry run (nothing is removed, no link beneath
// the root is followed) with a need no removal can meet, so that it removes everything it may,
// and splits what it removed by the pass that removed it.
FreeableFigure measureFreeable(const std::string& root);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_FREEABLE_FIGURE_H
