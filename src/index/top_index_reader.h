// The log root's index file: which log folders exist, and which one is running.
#ifndef BANDREC_INDEX_TOP_INDEX_READER_H
#define BANDREC_INDEX_TOP_INDEX_READER_H

#include <functional>
#include <string>
#include <string_view>

#include "fs/file_system.h"
#include "fs/path_list.h"
#include "index/index_file.h"

namespace bandrec {

// The path of the log root's index file, after the root exactly as given.
inline std::string topIndexPath(std::string_view root) {
    return indexFilePath(root);
}

// Reads the index of the open log root `rootFd` into `folders`, which it empties first: the
// lines in file order, without those that name EE folders, the last one the running folder.
// `path` names the index in the records. A negative `rootFd` is the -errno with which opening
// the root failed, reported as the index's own failure to open. `stopRequested`, when set, is
// asked before every read; true ends the reading with nothing kept. Returns the number of
// folders taken, 0 when the index cannot be opened.
int readTopIndex(FileSystem& fileSystem, int rootFd, const char* path, PathList* folders,
                 const std::function<bool()>& stopRequested = nullptr);

}  // namespace bandrec

#endif  // BANDREC_INDEX_TOP_INDEX_READER_H
