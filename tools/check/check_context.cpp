#include "check/check_context.h"

#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <string_view>

#include "fs/beneath_root.h"

namespace bandrec::tools {

CheckContext::CheckContext(const std::string& checkedRoot, FileSystem& base)
    : root(checkedRoot), fileSystem(base) {
    OpenedFolder opened;
    if (openRootFolder(fileSystem, root, &opened) == 0) mRoot.push_back(std::move(opened));
}

bool CheckContext::namesRoot(const std::string& path) const {
    return !path.empty() && !root.empty() && (path[0] == '/') == (root[0] == '/') &&
           pathComponents(path) == pathComponents(root);
}

int CheckContext::parentOf(const std::string& path, int* parentFd, DeviceNumber* parentDev,
                           std::string* name) {
    std::vector<std::string_view> below;
    if (!isStrictlyBeneath(root, path, &below)) {
        const std::vector<std::string_view> parts = pathComponents(path);
        const std::vector<std::string_view> rootParts = pathComponents(root);
        const bool sameStart = !root.empty() && !path.empty() &&
                               (path[0] == '/') == (root[0] == '/') &&
                               parts.size() >= rootParts.size() &&
                               std::equal(rootParts.begin(), rootParts.end(), parts.begin());
        // The root spelt with "." or ".." below it leads who knows where; so does a path outside.
        return sameStart && parts.size() > rootParts.size() ? -ELOOP : -EXDEV;
    }
    if (rootFd() < 0) return -ENOENT;
    const Beneath found = walkBeneath(fileSystem, &mRoot, below);
    switch (found.result) {
        case Beneath::kFound:
            *parentFd = found.parent;
            *parentDev = found.parentDev;
            *name = found.name;
            return 0;
        case Beneath::kMissing:
            return -ENOENT;
        case Beneath::kRefused:
            return -ELOOP;
        case Beneath::kFailed:
            break;
    }
    return -found.error;
}

int CheckContext::statusOf(const std::string& path, struct stat* st) {
    if (namesRoot(path)) {
        if (rootFd() < 0) return -ENOENT;
        return fileSystem.statAt(rootFd(), "", st, AT_EMPTY_PATH);
    }
    int parent;
    DeviceNumber parentDev;
    std::string name;
    if (int rc = parentOf(path, &parent, &parentDev, &name); rc < 0) return rc;
    // A status names the entry itself, never what a link there points to.
    return fileSystem.statAt(parent, name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int CheckContext::openFolder(const std::string& path, OpenedFolder* folder) {
    if (namesRoot(path)) {
        if (rootFd() < 0) return -ENOENT;
        const int fd = fileSystem.openAt(rootFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return fd;
        folder->fd.reset(fd);
        folder->dev = rootDev();
        folder->name = root;
        return 0;
    }
    int parent;
    DeviceNumber parentDev;
    std::string name;
    if (int rc = parentOf(path, &parent, &parentDev, &name); rc < 0) return rc;
    return openSubfolder(fileSystem, parent, parentDev, name.c_str(), folder);
}

}  // namespace bandrec::tools
