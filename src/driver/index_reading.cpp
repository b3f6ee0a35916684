// The recycler's index readings: the readers of src/index/ over the run's root, lists and stop.
#include <string.h>

#include "driver/bandrec_clear_log.h"
#include "driver/type_list_members.h"
#include "index/folder_index_reader.h"
#include "index/top_index_reader.h"

namespace bandrec {

int bandrec_clear_log::readTopFolderTxtFile(char* path) {
    const int rc = mOpenFolders.openRoot(mLogRoot);
    return readTopIndex(mFileSystem, rc < 0 ? rc : mOpenFolders.rootFd(), path, &mTreeFolderArray,
                        [this] { return stopRequested(); });
}

int bandrec_clear_log::readDumpFileFromTxtFile(const char* path) {
    if (strlen(path) > kMaxIndexedFolderLength) return 0;
    unique_fd dir;
    if (openFolderBeneathRoot(path, &dir) != OpenFolderChain::Target::kFound) return 0;
    return readFolderIndex(dir.get(), path);
}

int bandrec_clear_log::readFolderIndex(int dirFd, const char* path) {
    return bandrec::readFolderIndex(mFileSystem, dirFd, path, folderIndexLists(*this),
                                    [this] { return stopRequested(); });
}

}  // namespace bandrec
