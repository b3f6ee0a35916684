// The layout check of the folders a recycle visits: how each is treated, and each one's index
// against the files on disk.
#ifndef BANDREC_TOOLS_CHECK_FOLDER_CHECK_H
#define BANDREC_TOOLS_CHECK_FOLDER_CHECK_H

#include "check/check_context.h"
#include "check/layout_walk.h"
#include "check/top_index_check.h"

namespace bandrec::tools {

// Adds the findings of every folder of `folders`, of the files directly in the root, and of each
// folder's index against the files on disk, read one folder at a time.
void checkFolders(CheckContext& context, const TopIndex& topIndex, const WalkedFolders& folders);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_FOLDER_CHECK_H
