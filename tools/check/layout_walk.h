// The tree beneath a log root as it lies on disk, walked without following any link.
#ifndef BANDREC_TOOLS_CHECK_LAYOUT_WALK_H
#define BANDREC_TOOLS_CHECK_LAYOUT_WALK_H

#include <stdint.h>
#include <sys/types.h>

#include <set>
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

// The folders beneath the root that a recycle visits, as its measurement lists them: every
// folder entered, and every one that could not be opened, but none on another mount and none
// whose path passes 255 characters; those whose path holds "EE" apart.
struct WalkedFolders {
    std::vector<std::string> normal;
    std::vector<std::string> ee;
    std::set<std::string> withBin;  // normal folders with an entry whose name holds ".bin"
};

// Walks `root` and adds a finding for every link, mount point, FIFO, socket or device beneath
// it, every folder that cannot be read and every path over 255 characters (with what lies
// beneath it), and lists the folders a recycle visits in `folders`. Every folder is opened from
// the one above it through `fileSystem`, from the root's descriptor. Keeps nothing per file; a
// file the listing types as regular costs no call of its own.
void walkLayout(NoLinkFileSystem& fileSystem, const std::string& root,
                std::vector<Finding>* findings, WalkedFolders* folders);

// The files (everything but folders, links and special files) directly in `folder`, a path as
// the recycler forms it (the root as given, then "/" and a name per level), read through
// `fileSystem` beneath the root; none past 255 characters.
std::vector<TreeFile> listFolderFiles(NoLinkFileSystem& fileSystem, const std::string& folder);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_LAYOUT_WALK_H
