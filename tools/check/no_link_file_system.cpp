#include "check/no_link_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "fs/beneath_root.h"

namespace bandrec::tools {

NoLinkFileSystem::NoLinkFileSystem(const std::string& root, FileSystem& inner)
    : FileSystemWrapper(inner), mRoot(root) {
    const int fd = inner.openAt(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    mRootFd.reset(fd);
    struct stat st;
    bool mountRoot;
    if (inner.statMountAt(fd, "", &st, &mountRoot, AT_EMPTY_PATH) == 0) mRootDev = deviceOf(st);
}

int NoLinkFileSystem::route(int dirFd, const char* path, int* parent, std::string* last) {
    if (dirFd != AT_FDCWD) return kThrough;
    std::vector<std::string_view> below;
    if (!isStrictlyBeneath(mRoot, path, &below)) {
        const std::vector<std::string_view> parts = pathComponents(path);
        const std::vector<std::string_view> rootParts = pathComponents(mRoot);
        const bool sameStart = !mRoot.empty() && (path[0] == '/') == (mRoot[0] == '/') &&
                               parts.size() >= rootParts.size() &&
                               std::equal(rootParts.begin(), rootParts.end(), parts.begin());
        if (sameStart && parts.size() == rootParts.size()) {
            return mRootFd.get() < 0 ? -ENOENT : kRoot;
        }
        // The root spelled with "." or ".." below it leads who knows where; so does a path
        // outside the root.
        return sameStart ? -ELOOP : -EXDEV;
    }
    if (mRootFd.get() < 0) return -ENOENT;
    *last = std::string(below.back());
    if (below.size() == 1) {
        *parent = mRootFd.get();
        return kBeneath;
    }
    // The folder of the last call is kept for the calls that follow in the same folder: it was
    // reached beneath the root as below, and stays the folder it was, wherever it moves.
    std::string key(below[0]);
    for (size_t i = 1; i + 1 < below.size(); ++i) key.append("/").append(below[i]);
    if (mParent.ok() && key == mParentKey) {
        *parent = mParent.get();
        return kBeneath;
    }
    mParent.reset();
    // Each folder on the way is opened from the one before it, never through a link, and
    // never into another mount.
    unique_fd folder;
    int current = mRootFd.get();
    DeviceNumber currentDev = mRootDev;
    for (size_t i = 0; i + 1 < below.size(); ++i) {
        const std::string name(below[i]);
        const int fd = target().openAt(current, name.c_str(), kFolderFlags);
        if (fd < 0) return fd;
        folder.reset(fd);
        struct stat st;
        bool mountRoot;
        if (int rc = target().statMountAt(fd, "", &st, &mountRoot, AT_EMPTY_PATH); rc < 0) {
            return rc;
        }
        if (isMountBeneath(st, mountRoot, currentDev)) return -EXDEV;
        current = fd;
        currentDev = deviceOf(st);
    }
    mParent = std::move(folder);
    mParentKey = std::move(key);
    *parent = mParent.get();
    return kBeneath;
}

int NoLinkFileSystem::openAt(int dirFd, const char* path, int flags) {
    int parent = -1;
    std::string last;
    const int how = route(dirFd, path, &parent, &last);
    if (how < 0) return how;
    if (how == kThrough) return FileSystemWrapper::openAt(dirFd, path, flags);
    if (how == kRoot) return FileSystemWrapper::openAt(mRootFd.get(), ".", flags & ~O_NOFOLLOW);
    return FileSystemWrapper::openAt(parent, last.c_str(), flags | O_NOFOLLOW);
}

int NoLinkFileSystem::statAt(int dirFd, const char* path, struct stat* st, int flags) {
    int parent = -1;
    std::string last;
    const int how = route(dirFd, path, &parent, &last);
    if (how < 0) return how;
    if (how == kThrough) return FileSystemWrapper::statAt(dirFd, path, st, flags);
    if (how == kRoot) return FileSystemWrapper::statAt(mRootFd.get(), "", st, AT_EMPTY_PATH);
    // A status names the link itself, never what it points to.
    return FileSystemWrapper::statAt(parent, last.c_str(), st, flags | AT_SYMLINK_NOFOLLOW);
}

int NoLinkFileSystem::statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                                  int flags) {
    int parent = -1;
    std::string last;
    const int how = route(dirFd, path, &parent, &last);
    if (how < 0) return how;
    if (how == kThrough) return FileSystemWrapper::statMountAt(dirFd, path, st, mountRoot, flags);
    if (how == kRoot) {
        return FileSystemWrapper::statMountAt(mRootFd.get(), "", st, mountRoot, AT_EMPTY_PATH);
    }
    return FileSystemWrapper::statMountAt(parent, last.c_str(), st, mountRoot,
                                          flags | AT_SYMLINK_NOFOLLOW);
}

int NoLinkFileSystem::unlinkAt(int dirFd, const char* name, int flags) {
    int parent = -1;
    std::string last;
    const int how = route(dirFd, name, &parent, &last);
    if (how < 0) return how;
    if (how == kRoot) return -EBUSY;
    const int rc = how == kThrough ? FileSystemWrapper::unlinkAt(dirFd, name, flags)
                                   : FileSystemWrapper::unlinkAt(parent, last.c_str(), flags);
    // What is removed may be a folder on the way of a later call, or hide one.
    mParent.reset();
    mParentKey.clear();
    return rc;
}

}  // namespace bandrec::tools
