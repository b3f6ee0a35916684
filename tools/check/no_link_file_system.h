// A file-system layer that reads a log root through one descriptor and never leaves it. The root
// is opened once, when the layer is made (a link at the root itself followed, as the recycler
// follows it); a path named from the current folder that lies beneath the root is opened from
// that descriptor component by component, without following a link or crossing a mount point,
// and the call is made on its last component relative to the folder that holds it, never
// following a link there either. The root itself is reached through its descriptor; a path
// that spells the root with "." or ".." below it is refused with -ELOOP, and one outside it
// with -EXDEV, before anything is looked up. Calls relative to an open folder pass through: the
// recycler's own walk opens each level with O_NOFOLLOW.
#ifndef BANDREC_TOOLS_CHECK_NO_LINK_FILE_SYSTEM_H
#define BANDREC_TOOLS_CHECK_NO_LINK_FILE_SYSTEM_H

#include <string>

#include "fs/file_system.h"
#include "fs/unique_fd.h"

namespace bandrec::tools {

class NoLinkFileSystem : public FileSystemWrapper {
  public:
    // `root` exactly as the run is given it.
    NoLinkFileSystem(const std::string& root, FileSystem& inner);

    // The root's descriptor, -1 when it could not be opened as a folder.
    int rootFd() const { return mRootFd.get(); }

    int openAt(int dirFd, const char* path, int flags) override;
    int statAt(int dirFd, const char* path, struct stat* st, int flags) override;
    int statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                    int flags) override;
    int unlinkAt(int dirFd, const char* name, int flags) override;

  private:
    // Where a call on `path` from `dirFd` goes: kThrough, as it is; kRoot, to the root's
    // descriptor; kBeneath, to `last` in the folder `*parent` (the root's descriptor or one the
    // layer keeps), opened beneath the root. Answers -errno for a path refused or a folder on
    // the way that cannot be opened.
    enum Route { kThrough, kRoot, kBeneath };
    int route(int dirFd, const char* path, int* parent, std::string* last);

    std::string mRoot;
    unique_fd mRootFd;
    DeviceNumber mRootDev{};
    unique_fd mParent;       // the folder of the last call beneath a folder of the root
    std::string mParentKey;  // its components below the root, joined by "/"
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_NO_LINK_FILE_SYSTEM_H
