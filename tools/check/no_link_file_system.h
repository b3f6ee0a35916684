// A file-system layer that never follows a link beneath the log root. A path named from the
// current folder whose components below the root include a link, or "." or "..", is refused with
// -ELOOP before it reaches the layer below; so is a link as the last component of an open. The
// root itself may be a link. Paths outside the root and calls relative to an open folder pass
// through unchanged: the recycler's own walk opens each level with O_NOFOLLOW.
#ifndef BANDREC_TOOLS_CHECK_NO_LINK_FILE_SYSTEM_H
#define BANDREC_TOOLS_CHECK_NO_LINK_FILE_SYSTEM_H

#include <string>

#include "fs/file_system.h"

namespace bandrec::tools {

class NoLinkFileSystem : public FileSystemWrapper {
  public:
    // `root` exactly as the run is given it.
    NoLinkFileSystem(const std::string& root, FileSystem& inner);

    int openAt(int dirFd, const char* path, int flags) override;
    int statAt(int dirFd, const char* path, struct stat* st, int flags) override;
    int statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                    int flags) override;
    int unlinkAt(int dirFd, const char* name, int flags) override;

  private:
    // 0 when `path` may be used as it is; -ELOOP when it lies beneath the root through a link
    // (its last component one only when `lastMayBeLink` is false); -errno of a failed lookup.
    int check(int dirFd, const char* path, bool lastMayBeLink) const;

    std::string mRoot;
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_NO_LINK_FILE_SYSTEM_H
