/*
 * Resolves paths for the layout check from one descriptor of the log root. Each public call first
 * places the path by its text alone, then treats the root itself apart, and otherwise walks to the
 * parent folder and acts on the last name there. Failures come back as negative errno values.
 */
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
    // A root that fails to open leaves mRoot empty. rootFd() then answers -1, which the methods
    // test before they use the root; rootDev() may not be called in that state.
    if (openRootFolder(fileSystem, root, &opened) == 0) mRoot.push_back(std::move(opened));
}

int CheckContext::placeOf(const std::string& path, std::vector<std::string_view>* below) const {
    if (isStrictlyBeneath(root, path, below)) return kBeneath;
    const std::vector<std::string_view> parts = pathComponents(path);
    const std::vector<std::string_view> rootParts = pathComponents(root);
    // A relative and an absolute path never match, even with equal components: "log" is not
    // "/log".
    const bool sameStart = !root.empty() && !path.empty() && (path[0] == '/') == (root[0] == '/') &&
                           parts.size() >= rootParts.size() &&
                           std::equal(rootParts.begin(), rootParts.end(), parts.begin());
    // With root "/log", "/log//" is the root, "/log/../x" gives -ELOOP and "/data/x" gives -EXDEV.
    if (!sameStart) return -EXDEV;
    // The root spelt with "." or ".." below it leads who knows where.
    return parts.size() == rootParts.size() ? kIsRoot : -ELOOP;
}

int CheckContext::parentBeneath(const std::vector<std::string_view>& below, int* parentFd,
                                DeviceNumber* parentDev, std::string* name) {
    if (rootFd() < 0) return -ENOENT;
    // The walk keeps its folders in mRoot behind the root, so the parent descriptor handed out
    // belongs to this object. Callers must not close it or keep it past the next walk.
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
    // found.error is a positive errno, negated here to match the other answers.
    return -found.error;
}

int CheckContext::parentOf(const std::string& path, int* parentFd, DeviceNumber* parentDev,
                           std::string* name) {
    std::vector<std::string_view> below;
    const int place = placeOf(path, &below);
    // The root itself has no folder beneath the root that holds it.
    if (place != kBeneath) return place == kIsRoot ? -EXDEV : place;
    return parentBeneath(below, parentFd, parentDev, name);
}

int CheckContext::statusOf(const std::string& path, struct stat* st) {
    std::vector<std::string_view> below;
    const int place = placeOf(path, &below);
    if (place == kIsRoot) {
        if (rootFd() < 0) return -ENOENT;
        // An empty name with AT_EMPTY_PATH asks about the descriptor itself, so the root's path is
        // not resolved a second time.
        return fileSystem.statAt(rootFd(), "", st, AT_EMPTY_PATH);
    }
    if (place != kBeneath) return place;
    int parent;
    DeviceNumber parentDev;
    std::string name;
    if (int rc = parentBeneath(below, &parent, &parentDev, &name); rc < 0) return rc;
    // A status names the entry itself, never what a link there points to.
    return fileSystem.statAt(parent, name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int CheckContext::openFolder(const std::string& path, OpenedFolder* folder) {
    std::vector<std::string_view> below;
    const int place = placeOf(path, &below);
    if (place == kIsRoot) {
        if (rootFd() < 0) return -ENOENT;
        // Opening "." gives a new descriptor with its own reading position. The caller can list
        // and close it without touching the root's.
        const int fd = fileSystem.openAt(rootFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return fd;
        folder->fd.reset(fd);
        folder->dev = rootDev();
        folder->name = root;
        return 0;
    }
    if (place != kBeneath) return place;
    int parent;
    DeviceNumber parentDev;
    std::string name;
    if (int rc = parentBeneath(below, &parent, &parentDev, &name); rc < 0) return rc;
    return openSubfolder(fileSystem, parent, parentDev, name.c_str(), folder);
}

}  // namespace bandrec::tools
