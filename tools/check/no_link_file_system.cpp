#include "check/no_link_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "fs/beneath_root.h"

namespace bandrec::tools {

NoLinkFileSystem::NoLinkFileSystem(const std::string& root, FileSystem& inner)
    : FileSystemWrapper(inner), mRoot(root) {}

int NoLinkFileSystem::check(int dirFd, const char* path, bool lastMayBeLink) const {
    if (dirFd != AT_FDCWD) return 0;
    std::vector<std::string_view> parts = pathComponents(path);
    std::vector<std::string_view> below;
    if (!isStrictlyBeneath(mRoot, path, &below)) {
        // A path that spells the root with "." or ".." below it is not let through either.
        std::vector<std::string_view> rootParts = pathComponents(mRoot);
        if (parts.size() > rootParts.size() &&
            std::equal(rootParts.begin(), rootParts.end(), parts.begin())) {
            return -ELOOP;
        }
        return 0;
    }
    // Each component is looked at before the next is looked up through it, so no lookup here
    // passes a link either.
    std::string walked = mRoot;
    for (size_t i = 0; i < below.size(); ++i) {
        walked += "/";
        walked += below[i];
        const bool last = i + 1 == below.size();
        if (last && lastMayBeLink) return 0;
        struct stat st;
        if (fstatat(AT_FDCWD, walked.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT || errno == ENOTDIR ? 0 : -errno;
        }
        if (S_ISLNK(st.st_mode)) return -ELOOP;
        if (!last && !S_ISDIR(st.st_mode)) return 0;
    }
    return 0;
}

int NoLinkFileSystem::openAt(int dirFd, const char* path, int flags) {
    if (int rc = check(dirFd, path, false); rc < 0) return rc;
    return FileSystemWrapper::openAt(dirFd, path, flags);
}

int NoLinkFileSystem::statAt(int dirFd, const char* path, struct stat* st, int flags) {
    // A status names the link itself, never what it points to.
    if (int rc = check(dirFd, path, true); rc < 0) return rc;
    if (dirFd == AT_FDCWD && isStrictlyBeneath(mRoot, path)) flags |= AT_SYMLINK_NOFOLLOW;
    return FileSystemWrapper::statAt(dirFd, path, st, flags);
}

int NoLinkFileSystem::statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                                  int flags) {
    if (int rc = check(dirFd, path, true); rc < 0) return rc;
    if (dirFd == AT_FDCWD && isStrictlyBeneath(mRoot, path)) flags |= AT_SYMLINK_NOFOLLOW;
    return FileSystemWrapper::statMountAt(dirFd, path, st, mountRoot, flags);
}

int NoLinkFileSystem::unlinkAt(int dirFd, const char* name, int flags) {
    if (int rc = check(dirFd, name, true); rc < 0) return rc;
    return FileSystemWrapper::unlinkAt(dirFd, name, flags);
}

}  // namespace bandrec::tools
