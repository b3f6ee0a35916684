#include "fs/resolve_beneath.h"

#include <errno.h>
#include <fcntl.h>

namespace bandrec {
namespace {

// Opens `name` in `dirFd` with `flags` and reads the status of what was opened. Answers 0, or the
// failed call's -errno, `statusFailed` telling whether it was the status's.
int openAndRead(FileSystem& fileSystem, int dirFd, const char* name, int flags,
                OpenedFolder* folder, bool* mountRoot, bool* statusFailed) {
    *statusFailed = false;
    const int fd = fileSystem.openAt(dirFd, name, flags);
    if (fd < 0) return fd;
    unique_fd opened(fd);
    struct stat st;
    if (int rc = fileSystem.statMountAt(opened.get(), "", &st, mountRoot, AT_EMPTY_PATH); rc < 0) {
        *statusFailed = true;
        return rc;
    }
    folder->fd = std::move(opened);
    folder->dev = deviceOf(st);
    folder->ino = inodeOf(st);
    return 0;
}

// True when the folder at `level` of `chain` is still the entry it was opened as.
bool folderInPlace(FileSystem& fileSystem, const FolderChain& chain, size_t level) {
    // The root is resolved once per run: every removal stays inside the folder the run started
    // in, even if its path is renamed or pointed elsewhere meanwhile.
    if (level == 0) return true;
    // An open folder keeps its inode alive, so an entry with its device and inode numbers is that
    // very folder, never a newcomer that reuses the numbers.
    const OpenedFolder& folder = chain[level];
    struct stat st;
    int rc = fileSystem.statAt(chain[level - 1].fd.get(), folder.name.c_str(), &st,
                               AT_SYMLINK_NOFOLLOW);
    return rc == 0 && S_ISDIR(st.st_mode) && deviceOf(st) == folder.dev &&
           inodeOf(st) == folder.ino;
}

Beneath ended(Beneath::Result result, int error = 0) {
    Beneath target;
    target.result = result;
    target.error = error;
    return target;
}

}  // namespace

int openRootFolder(FileSystem& fileSystem, const std::string& root, OpenedFolder* folder) {
    bool mountRoot;
    bool statusFailed;
    folder->name = root;
    return openAndRead(fileSystem, AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC,
                       folder, &mountRoot, &statusFailed);
}

int openSubfolder(FileSystem& fileSystem, int parentFd, DeviceNumber parentDev, const char* name,
                  OpenedFolder* folder, bool* statusFailed) {
    bool mountRoot;
    bool failedStatus;
    OpenedFolder opened;
    int rc = openAndRead(fileSystem, parentFd, name, kFolderFlags, &opened, &mountRoot,
                         &failedStatus);
    if (statusFailed != nullptr) *statusFailed = failedStatus;
    if (rc < 0) return rc;
    // A folder beneath the root that is a mount point holds another tree.
    if (isMountBeneath(opened.dev, mountRoot, parentDev)) return -EXDEV;
    opened.name = name;
    *folder = std::move(opened);
    return 0;
}

Beneath walkBeneath(FileSystem& fileSystem, FolderChain* chain,
                    const std::vector<std::string_view>& components, const WalkRules& rules) {
    // The folders of the last walk that lead here too, and are still where they were, are kept;
    // a folder renamed, removed or swapped for a link since is dropped with all below it and
    // resolved again. Folders of the last walk that lead elsewhere are closed.
    size_t kept = 1;
    while (kept < chain->size() && kept < components.size()) {
        if ((*chain)[kept].name != components[kept - 1] ||
            !folderInPlace(fileSystem, *chain, kept)) {
            break;
        }
        ++kept;
    }
    chain->erase(chain->begin() + static_cast<std::ptrdiff_t>(kept), chain->end());

    for (size_t i = chain->size() - 1; i + 1 < components.size(); ++i) {
        const std::string component(components[i]);
        if (rules.missing != nullptr && (*rules.missing)(chain->back().fd.get(), component)) {
            return ended(Beneath::kMissing, ENOENT);
        }
        OpenedFolder next;
        int rc;
        if (rules.asTheKernel) {
            rc = fileSystem.openAt(chain->back().fd.get(), component.c_str(),
                                   O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (rc >= 0) next.fd.reset(rc);
        } else {
            rc = openSubfolder(fileSystem, chain->back().fd.get(), chain->back().dev,
                               component.c_str(), &next);
        }
        if (rc >= 0) {
            next.name = component;
            chain->push_back(std::move(next));
            continue;
        }
        const int error = -rc;
        if (rules.asTheKernel) return ended(Beneath::kFailed, error);
        if (error == EXDEV) return ended(Beneath::kRefused);
        if (error == ENOTDIR || error == ELOOP) {
            // A plain file in the way means there is no such target; a link means the path
            // would lead somewhere else.
            struct stat st;
            if (fileSystem.statAt(chain->back().fd.get(), component.c_str(), &st,
                                  AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                return ended(Beneath::kRefused);
            }
            return ended(Beneath::kMissing);
        }
        return ended(error == ENOENT ? Beneath::kMissing : Beneath::kFailed, error);
    }

    Beneath target;
    target.parent = chain->back().fd.get();
    target.parentDev = chain->back().dev;
    target.name = components.back();
    target.result = Beneath::kFound;
    return target;
}

Beneath statBeneath(FileSystem& fileSystem, FolderChain* chain,
                    const std::vector<std::string_view>& components) {
    Beneath target = walkBeneath(fileSystem, chain, components);
    if (target.result != Beneath::kFound) return target;
    bool mountRoot;
    int rc = fileSystem.statMountAt(target.parent, target.name.c_str(), &target.st, &mountRoot,
                                    AT_SYMLINK_NOFOLLOW);
    if (rc < 0) return ended(isGone(-rc) ? Beneath::kMissing : Beneath::kFailed, -rc);
    if (S_ISDIR(target.st.st_mode) && isMountBeneath(target.st, mountRoot, target.parentDev)) {
        return ended(Beneath::kRefused);
    }
    return target;
}

Beneath::Result openFolderBeneath(FileSystem& fileSystem, const Beneath& found, unique_fd* folder) {
    if (S_ISLNK(found.st.st_mode)) return Beneath::kRefused;
    if (!S_ISDIR(found.st.st_mode)) return Beneath::kMissing;
    OpenedFolder opened;
    bool statusFailed;
    int rc = openSubfolder(fileSystem, found.parent, found.parentDev, found.name.c_str(), &opened,
                           &statusFailed);
    if (rc < 0) {
        if (statusFailed) return Beneath::kFailed;
        // What was opened decides: a folder mounted there since its status was read is refused,
        // and so is one swapped for a link.
        if (rc == -EXDEV || rc == -ELOOP) return Beneath::kRefused;
        return isGone(-rc) ? Beneath::kMissing : Beneath::kFailed;
    }
    *folder = std::move(opened.fd);
    return Beneath::kFound;
}

int removeBeneath(FileSystem& fileSystem, const Beneath& found) {
    return fileSystem.unlinkAt(found.parent, found.name.c_str(),
                               S_ISDIR(found.st.st_mode) ? AT_REMOVEDIR : 0);
}

}  // namespace bandrec
