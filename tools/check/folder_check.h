// The layout check of the folders a recycle visits: how each is treated, and each one's index
// against the files on disk, read from the listing the walk made of it.
#ifndef BANDREC_TOOLS_CHECK_FOLDER_CHECK_H
#define BANDREC_TOOLS_CHECK_FOLDER_CHECK_H

#include <map>
#include <string>
#include <vector>

#include "check/check_context.h"
#include "check/finding.h"
#include "check/layout_walk.h"
#include "check/top_index_check.h"

namespace bandrec::tools {

class FolderChecks {
  public:
    FolderChecks(CheckContext& context, const TopIndex& topIndex)
        : mContext(context), mTopIndex(topIndex) {}

    // Checks one folder's index against its files, or the files directly in the root, as the
    // walk hands the folder on; what it finds waits for finish().
    void visit(const ListedFolder& folder);
    // Adds the findings of every folder of `folders`, in the order the passes visit them, then
    // those of the files directly in the root.
    void finish(const WalkedFolders& folders);

  private:
    CheckContext& mContext;
    const TopIndex& mTopIndex;
    std::map<std::string, std::vector<Finding>> mByFolder;
    std::vector<Finding> mRootFindings;
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_FOLDER_CHECK_H
