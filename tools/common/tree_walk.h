// The one walk of a tree that the tools' own measures and listings go through.
#ifndef BANDREC_TOOLS_COMMON_TREE_WALK_H
#define BANDREC_TOOLS_COMMON_TREE_WALK_H

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/file_system.h"
#include "fs/stat_numbers.h"
#include "fs/unique_fd.h"

namespace bandrec::tools {

// An entry of a tree that the walk does not enter: a file, a link, a special file, or a folder
// on another mount or that could not be opened.
struct TreeEntry {
    std::string_view folderPath;  // the path of the folder that holds it; empty where that path
                                  // passes 255 characters
    std::string_view name;
    bool folder = false;  // a folder not entered
};

// What walks that list past the path limit found there, kept for the next walk that comes to the
// same folder: the folders of a table nest, and each would walk the part of the tree no path of
// the run reaches again. The entries each folder past the limit holds, at any depth, by the
// folder's device and inode.
struct DeepTreeMemo {
    std::map<std::pair<DeviceNumber, InodeNumber>, std::vector<std::pair<std::string, bool>>>
            entries;
};

// Walks the tree beneath the open folder `folder`, whose path is `path`, through `fileSystem`
// alone: every folder is opened from the one above it (never through a link, never into another
// mount), so nothing outside the folder is ever reached. Answers the tree's size as treeTenthM
// counts it and hands every entry not entered to `onEntry` (which may be empty). Entries whose
// path passes 255 characters count nothing; they are listed too when `pastPathLimit`, else
// skipped whole. The walk keeps one open folder per level, and its state on the heap: a tree of
// any depth costs the caller's stack nothing. With `memo`, a folder past the limit that an
// earlier walk listed is not walked again: what it held is handed out as it was found.
int64_t walkTree(FileSystem& fileSystem, unique_fd folder, const std::string& path,
                 bool pastPathLimit, const std::function<void(const TreeEntry&)>& onEntry,
                 DeepTreeMemo* memo = nullptr);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_TREE_WALK_H
