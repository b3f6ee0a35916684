// The tree beneath a log root as it lies on disk, walked without following any link.
#ifndef BANDREC_TOOLS_CHECK_LAYOUT_WALK_H
#define BANDREC_TOOLS_CHECK_LAYOUT_WALK_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "check/finding.h"
#include "check/no_link_file_system.h"

namespace bandrec::tools {

struct TreeFile {
    std::string name;
    int64_t tenthM;    // its size as the recycler counts it
    DeviceNumber dev;  // its identity, which tells it apart whatever path names it
    InodeNumber ino;
};

// Walks `root` and adds a finding for every link, mount point, FIFO, socket or device beneath
// it, every folder that cannot be read and every path over 255 characters (with what lies
// beneath it). Every folder is opened from the one above it through `fileSystem`, from the
// root's descriptor. Keeps nothing per file.
void walkLayout(NoLinkFileSystem& fileSystem, const std::string& root,
                std::vector<Finding>* findings);

// The files (everything but folders, links and special files) directly in `folder`, a path as
// the recycler forms it (the root as given, then "/" and a name per level), read through
// `fileSystem` beneath the root; none past 255 characters.
std::vector<TreeFile> listFolderFiles(NoLinkFileSystem& fileSystem, const std::string& folder);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_LAYOUT_WALK_H
