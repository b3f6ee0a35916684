#include "fs/open_folder_chain.h"

#include <errno.h>
#include <fcntl.h>

#include <string_view>

#include "fs/beneath_root.h"
#include "platform/log.h"

namespace bandrec {

int OpenFolderChain::openChainFolder(const std::string& name) {
    // The root is the caller's and may itself be a link; nothing beneath it is followed.
    int fd =
            mOpenFolders.empty()
                    ? mFileSystem.openAt(AT_FDCWD, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                    : mFileSystem.openAt(mOpenFolders.back().fd.get(), name.c_str(), kFolderFlags);
    if (fd < 0) return fd;
    unique_fd folder(fd);
    struct stat st;
    bool mountRoot;
    int rc = mFileSystem.statMountAt(folder.get(), "", &st, &mountRoot, AT_EMPTY_PATH);
    if (rc < 0) return rc;
    // The root may be a mount point; a folder beneath it that is one holds another tree.
    if (!mOpenFolders.empty() && isMountBeneath(st, mountRoot, mOpenFolders.back().dev)) {
        return -EXDEV;
    }
    mOpenFolders.push_back({name, std::move(folder), deviceOf(st), inodeOf(st)});
    return 0;
}

bool OpenFolderChain::folderInPlace(size_t level) {
    // The root is resolved once per run: every removal stays inside the folder the run started
    // in, even if its path is renamed or pointed elsewhere meanwhile.
    if (level == 0) return true;
    // An open folder keeps its inode alive, so an entry with its device and inode numbers is that
    // very folder, never a newcomer that reuses the numbers.
    const OpenFolder& folder = mOpenFolders[level];
    struct stat st;
    int rc = mFileSystem.statAt(mOpenFolders[level - 1].fd.get(), folder.name.c_str(), &st,
                                AT_SYMLINK_NOFOLLOW);
    return rc == 0 && S_ISDIR(st.st_mode) && deviceOf(st) == folder.dev &&
           inodeOf(st) == folder.ino;
}

int OpenFolderChain::openRoot(const std::string& root) {
    if (mRootTried && mRootPath == root) return mRootError;
    mOpenFolders.clear();
    mRootPath = root;
    mRootTried = true;
    mRootError = openChainFolder(root);
    return mRootError;
}

void OpenFolderChain::refuse(const std::string& path) {
    if (mRefusals.admit()) BANDREC_LOGE("Refuse to remove %s: outside log root", path.c_str());
}

void OpenFolderChain::reportRefusals() {
    if (mRefusals.heldBack() == 0 || mRefusalsReported) return;
    mRefusalsReported = true;
    BANDREC_LOGI("Refuse %d more folders outside log root", mRefusals.heldBack());
}

OpenFolderChain::Target OpenFolderChain::resolve(const std::string& root, const std::string& path) {
    Target target;
    // Seen in `path`, which outlives them.
    std::vector<std::string_view> components;
    if (!isStrictlyBeneath(root, path, &components)) {
        refuse(path);
        target.result = Target::kRefused;
        return target;
    }
    // The folders of the last target that lead here too, and are still where they were, are
    // kept; a folder renamed, removed or swapped for a link since is dropped with all below it
    // and resolved again. Folders of the last target that lead elsewhere are closed.
    size_t kept = 0;
    while (kept < mOpenFolders.size() && kept < components.size()) {
        const std::string_view name = kept == 0 ? std::string_view(root) : components[kept - 1];
        if (mOpenFolders[kept].name != name || !folderInPlace(kept)) break;
        ++kept;
    }
    mOpenFolders.erase(mOpenFolders.begin() + static_cast<std::ptrdiff_t>(kept),
                       mOpenFolders.end());
    if (mOpenFolders.empty()) {
        int rc = openRoot(root);
        if (rc < 0) {
            target.result = isGone(-rc) ? Target::kMissing : Target::kFailed;
            target.error = -rc;
            return target;
        }
    }
    for (size_t i = mOpenFolders.size() - 1; i + 1 < components.size(); ++i) {
        const std::string component(components[i]);
        int rc = openChainFolder(component);
        if (rc == 0) continue;
        const int error = -rc;
        if (error == EXDEV) {
            refuse(path);
            target.result = Target::kRefused;
            return target;
        }
        if (error == ENOTDIR || error == ELOOP) {
            // A plain file in the way means there is no such target; a link means the path
            // would lead somewhere else.
            struct stat st;
            if (mFileSystem.statAt(mOpenFolders.back().fd.get(), component.c_str(), &st,
                                   AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                refuse(path);
                target.result = Target::kRefused;
                return target;
            }
            target.result = Target::kMissing;
            return target;
        }
        target.result = error == ENOENT ? Target::kMissing : Target::kFailed;
        target.error = error;
        return target;
    }

    const int parent = mOpenFolders.back().fd.get();
    target.name = components.back();
    bool mountRoot;
    int rc = mFileSystem.statMountAt(parent, target.name.c_str(), &target.st, &mountRoot,
                                     AT_SYMLINK_NOFOLLOW);
    if (rc < 0) {
        target.result = isGone(-rc) ? Target::kMissing : Target::kFailed;
        target.error = -rc;
        return target;
    }
    if (S_ISDIR(target.st.st_mode) &&
        isMountBeneath(target.st, mountRoot, mOpenFolders.back().dev)) {
        refuse(path);
        target.result = Target::kRefused;
        return target;
    }
    target.parent = parent;
    target.parentDev = mOpenFolders.back().dev;
    target.result = Target::kFound;
    return target;
}

OpenFolderChain::Target::Result OpenFolderChain::openFolder(const std::string& root,
                                                            const std::string& path,
                                                            unique_fd* folder) {
    Target target = resolve(root, path);
    if (target.result != Target::kFound) return target.result;
    if (S_ISLNK(target.st.st_mode)) {
        refuse(path);
        return Target::kRefused;
    }
    if (!S_ISDIR(target.st.st_mode)) return Target::kMissing;
    int fd = mFileSystem.openAt(target.parent, target.name.c_str(), kFolderFlags);
    if (fd < 0) {
        // Swapped for a link since its status was read.
        if (fd == -ELOOP) {
            refuse(path);
            return Target::kRefused;
        }
        return isGone(-fd) ? Target::kMissing : Target::kFailed;
    }
    unique_fd opened(fd);
    // What was opened decides: a folder mounted there since its status was read is refused too.
    struct stat st;
    bool mountRoot;
    int rc = mFileSystem.statMountAt(opened.get(), "", &st, &mountRoot, AT_EMPTY_PATH);
    if (rc < 0) return Target::kFailed;
    if (isMountBeneath(st, mountRoot, target.parentDev)) {
        refuse(path);
        return Target::kRefused;
    }
    *folder = std::move(opened);
    return Target::kFound;
}

}  // namespace bandrec
