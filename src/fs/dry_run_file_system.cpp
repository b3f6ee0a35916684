#include "fs/dry_run_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/beneath_root.h"
#include "fs/resolve_beneath.h"

namespace bandrec {
namespace {

// Lists a directory without the entries a dry run has removed.
class FilteredStream final : public DirectoryStream {
  public:
    FilteredStream(std::unique_ptr<DirectoryStream> real, const DryRunFileSystem& owner)
        : mReal(std::move(real)), mOwner(owner) {}
    int fd() const override { return mReal->fd(); }
    int next(DirEntry* entry) override {
        for (;;) {
            int rc = mReal->next(entry);
            // Until something is removed, the listing is the disk's.
            if (rc <= 0 || !mOwner.mayBeHidden(entry->name)) return rc;
            if (!mKnown) {
                struct stat st;
                if (fstat(mReal->fd(), &st) != 0) return rc;
                mDev = deviceOf(st);
                mIno = inodeOf(st);
                mKnown = true;
            }
            if (!mOwner.isHidden(mDev, mIno, entry->name)) return rc;
        }
    }

  private:
    std::unique_ptr<DirectoryStream> mReal;
    const DryRunFileSystem& mOwner;
    bool mKnown = false;  // the folder's identity, taken at the first removal it may show
    DeviceNumber mDev{};
    InodeNumber mIno{};
};

bool identityOf(int dirFd, DeviceNumber* dev, InodeNumber* ino) {
    struct stat st;
    int rc = dirFd == AT_FDCWD ? stat(".", &st) : fstat(dirFd, &st);
    if (rc != 0) return false;
    *dev = deviceOf(st);
    *ino = inodeOf(st);
    return true;
}

}  // namespace

DryRunFileSystem::DryRunFileSystem(const std::string& root, FileSystem& real)
    : FileSystemWrapper(real), mRecords(true), mRoot(root) {
    char resolved[PATH_MAX];
    if (realpath(root.c_str(), resolved) != nullptr) mRealRoot = resolved;
}

DryRunFileSystem::DryRunFileSystem(FileSystem& real) : FileSystemWrapper(real), mRecords(false) {}

int DryRunFileSystem::lock(int /*fd*/, int /*operation*/) {
    return 0;
}

bool DryRunFileSystem::isHidden(DeviceNumber dev, InodeNumber ino, std::string_view name) const {
    auto folder = mHidden.find({dev, ino});
    return folder != mHidden.end() && folder->second.count(name) > 0;
}

bool DryRunFileSystem::hiddenIn(int dirFd, const std::string& name) const {
    // A name removed from no folder still there is hidden nowhere: no need to ask which folder
    // `dirFd` is.
    if (mHiddenNames.find(name) == mHiddenNames.end()) return false;
    DeviceNumber dev;
    InodeNumber ino;
    return identityOf(dirFd, &dev, &ino) && isHidden(dev, ino, name);
}

int DryRunFileSystem::lookup(int dirFd, const char* path, unique_fd* owned, int* parent,
                             std::string* last) {
    // One name in an open folder: that folder, as it is.
    if (dirFd != AT_FDCWD && strchr(path, '/') == nullptr && path[0] != '\0') {
        *parent = dirFd;
        *last = path;
        return 0;
    }
    const std::string text(path);
    std::vector<std::string_view> parts = pathComponents(text);
    const bool absolute = !text.empty() && text[0] == '/';
    // An absolute path's first folder is opened by its absolute name, as the run opens it, so
    // that an emulator that maps absolute paths maps both alike. Nothing is hidden at "/".
    size_t first = 0;
    int fd;
    if (absolute && parts.size() > 1) {
        fd = openat(AT_FDCWD, ("/" + std::string(parts[0])).c_str(),
                    O_PATH | O_DIRECTORY | O_CLOEXEC);
        first = 1;
    } else {
        fd = openat(absolute ? AT_FDCWD : dirFd, absolute ? "/" : ".",
                    O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return -errno;
    FolderChain chain(1);
    chain.front().fd.reset(fd);
    if (parts.empty()) {
        *last = ".";
    } else {
        // The walk beneath a folder, as the kernel takes it, a removed folder on the way missing.
        const std::function<bool(int, const std::string&)> removed =
                [this](int folderFd, const std::string& name) { return hiddenIn(folderFd, name); };
        WalkRules rules;
        rules.asTheKernel = true;
        rules.missing = &removed;
        const std::vector<std::string_view> below(
                parts.begin() + static_cast<std::ptrdiff_t>(first), parts.end());
        const Beneath found = walkBeneath(posixFileSystem(), &chain, below, rules);
        if (found.result != Beneath::kFound) return -found.error;
        *last = found.name;
    }
    *owned = std::move(chain.back().fd);
    *parent = owned->get();
    return 0;
}

std::string DryRunFileSystem::pathOf(int dirFd, DeviceNumber dev, InodeNumber ino,
                                     const std::string& name) {
    // One folder's removals come one after another: its path is asked for once.
    if (mLastFolder.dev == dev && mLastFolder.ino == ino && !mLastFolder.path.empty()) {
        return mLastFolder.path + "/" + name;
    }
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", dirFd);
    char target[PATH_MAX];
    ssize_t n = readlink(link, target, sizeof(target) - 1);
    std::string dir = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
    // Shown under the root as the run was given it, as the run's own log lines name it.
    if (!mRealRoot.empty() && dir.compare(0, mRealRoot.size(), mRealRoot) == 0 &&
        (dir.size() == mRealRoot.size() || dir[mRealRoot.size()] == '/')) {
        dir = mRoot + dir.substr(mRealRoot.size());
    }
    mLastFolder = {dev, ino, dir};
    return dir + "/" + name;
}

int DryRunFileSystem::openAt(int dirFd, const char* path, int flags) {
    // Until something is removed, every lookup is the disk's.
    if (mHidden.empty()) return target().openAt(dirFd, path, flags);
    unique_fd owned;
    int parent;
    std::string last;
    if (int rc = lookup(dirFd, path, &owned, &parent, &last); rc < 0) return rc;
    if (hiddenIn(parent, last)) return -ENOENT;
    return target().openAt(parent, last.c_str(), flags);
}

int DryRunFileSystem::statAt(int dirFd, const char* path, struct stat* st, int flags) {
    if (path[0] == '\0' || mHidden.empty()) return target().statAt(dirFd, path, st, flags);
    unique_fd owned;
    int parent;
    std::string last;
    if (int rc = lookup(dirFd, path, &owned, &parent, &last); rc < 0) return rc;
    if (hiddenIn(parent, last)) return -ENOENT;
    return target().statAt(parent, last.c_str(), st, flags);
}

int DryRunFileSystem::statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                                  int flags) {
    if (path[0] == '\0' || mHidden.empty()) {
        return target().statMountAt(dirFd, path, st, mountRoot, flags);
    }
    unique_fd owned;
    int parent;
    std::string last;
    if (int rc = lookup(dirFd, path, &owned, &parent, &last); rc < 0) return rc;
    if (hiddenIn(parent, last)) return -ENOENT;
    return target().statMountAt(parent, last.c_str(), st, mountRoot, flags);
}

int DryRunFileSystem::unlinkAt(int dirFd, const char* name, int flags) {
    unique_fd owned;
    int parent;
    std::string last;
    if (int rc = lookup(dirFd, name, &owned, &parent, &last); rc < 0) return rc;
    if (hiddenIn(parent, last)) return -ENOENT;
    struct stat st;
    if (int rc = target().statAt(parent, last.c_str(), &st, AT_SYMLINK_NOFOLLOW); rc < 0) {
        return rc;
    }
    const bool directory = (flags & AT_REMOVEDIR) != 0;
    if (directory && !S_ISDIR(st.st_mode)) return -ENOTDIR;
    if (!directory && S_ISDIR(st.st_mode)) return -EISDIR;
    if (directory) {
        // Empty once everything in it has been removed.
        int fd = target().openAt(parent, last.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return fd;
        std::unique_ptr<DirectoryStream> listing;
        if (int rc = openDirectory(unique_fd(fd), &listing); rc < 0) return rc;
        DirEntry entry;
        while (listing->next(&entry) > 0) {
            if (entry.name != "." && entry.name != "..") return -ENOTEMPTY;
        }
    }
    // The rights a real removal needs in the folder that holds the entry.
    if (faccessat(parent, ".", W_OK | X_OK, AT_EACCESS) != 0) return -errno;

    DeviceNumber dev;
    InodeNumber ino;
    if (!identityOf(parent, &dev, &ino)) return -errno;
    if (mHidden[{dev, ino}].insert(last).second) ++mHiddenNames[last];
    // Nothing beneath a folder that is gone can be looked up again: what was hidden in it is
    // forgotten, so the memory stays with the folders that are still there.
    if (directory) {
        auto gone = mHidden.find({deviceOf(st), inodeOf(st)});
        if (gone != mHidden.end()) {
            for (const std::string& name : gone->second) {
                auto count = mHiddenNames.find(name);
                if (--count->second == 0) mHiddenNames.erase(count);
            }
            mHidden.erase(gone);
        }
    }
    if (!mRecords) return 0;
    PlannedRemoval removal{pathOf(parent, dev, ino, last), directory, st.st_size};
    if (mOnRemoval) {
        mOnRemoval(removal);
    } else {
        mRemovals.push_back(std::move(removal));
    }
    return 0;
}

int DryRunFileSystem::openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) {
    int rc = target().openDirectory(std::move(dir), stream);
    if (rc == 0) *stream = std::make_unique<FilteredStream>(std::move(*stream), *this);
    return rc;
}

}  // namespace bandrec
