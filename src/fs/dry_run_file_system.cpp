#include "fs/dry_run_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fs/beneath_root.h"
#include "fs/resolve_beneath.h"
#include "fs/units.h"

namespace bandrec {
namespace {

// Lists a directory without the entries a dry run has removed, and shows what it lists to what
// the measurement saw of the folder.
class FilteredStream final : public DirectoryStream {
  public:
    FilteredStream(std::unique_ptr<DirectoryStream> real, DryRunFileSystem& owner)
        : mReal(std::move(real)), mOwner(owner) {
        mOwner.listingOpened(mReal->fd());
        if (mOwner.measured().measuring()) return;
        FolderIdentity folder;
        if (!mOwner.identityOf(mReal->fd(), &folder)) return;
        mFolder = mOwner.measured().listingBegins(folder, &mGeneration);
        mIdentity = folder;
        mKnown = true;
    }
    ~FilteredStream() override { mOwner.listingClosed(mReal->fd()); }
    int fd() const override { return mReal->fd(); }
    int next(DirEntry* entry) override {
        for (;;) {
            int rc = mReal->next(entry);
            if (rc <= 0) return rc;
            // What the measurement saw tells its own removals, and the names removed otherwise
            // are kept by the folder's identity.
            if (mFolder != nullptr) {
                if (MeasuredEntries::listed(mFolder, mGeneration, entry->name, entry->ino) ||
                    mOwner.hiddenByName(mIdentity, entry->name)) {
                    continue;
                }
                return rc;
            }
            // Until something is removed, the listing is the disk's.
            if (mOwner.anyHidden()) {
                if (!mKnown && !mOwner.identityOf(mReal->fd(), &mIdentity)) return rc;
                mKnown = true;
                if (mOwner.isHidden(mIdentity.first, mIdentity.second, entry->name)) continue;
            }
            return rc;
        }
    }

  private:
    std::unique_ptr<DirectoryStream> mReal;
    DryRunFileSystem& mOwner;
    bool mKnown = false;  // the folder's identity is known
    FolderIdentity mIdentity;
    MeasuredEntries::Folder* mFolder = nullptr;  // what the measurement saw of it, if anything
    uint32_t mGeneration = 0;                    // this listing's number
};

// One name in an open folder, which the measurement may have seen.
bool isSingleName(int dirFd, const char* path) {
    return dirFd != AT_FDCWD && path[0] != '\0' && strchr(path, '/') == nullptr &&
           strcmp(path, ".") != 0 && strcmp(path, "..") != 0;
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
    return mMeasured.hidden({dev, ino}, name) || hiddenByName({dev, ino}, name);
}

bool DryRunFileSystem::hiddenByName(const FolderIdentity& folder, std::string_view name) const {
    if (mHidden.empty()) return false;
    auto found = mHidden.find(folder);
    return found != mHidden.end() && found->second.count(name) > 0;
}

bool DryRunFileSystem::hiddenIn(int dirFd, const std::string& name) {
    // Before the first removal nothing is hidden: no need to ask which folder `dirFd` is.
    if (!mAnyHidden) return false;
    FolderIdentity folder;
    return identityOf(dirFd, &folder) && isHidden(folder.first, folder.second, name);
}

bool DryRunFileSystem::identityOf(int dirFd, FolderIdentity* folder) {
    if (dirFd == mLastFd.fd) {
        *folder = mLastFd.folder;
        return true;
    }
    auto known = mFolderOfFd.find(dirFd);
    if (known != mFolderOfFd.end()) {
        *folder = known->second;
        mLastFd = {dirFd, known->second};
        return true;
    }
    // Not kept: only a descriptor this file system opened and read is known by its number.
    struct stat st;
    int rc = dirFd == AT_FDCWD ? stat(".", &st) : fstat(dirFd, &st);
    if (rc != 0) return false;
    *folder = {deviceOf(st), inodeOf(st)};
    return true;
}

bool DryRunFileSystem::noting(const struct stat& st) {
    if (S_ISREG(st.st_mode)) mSeenTenthM += bytesToTenthM(st.st_size);
    return mSeenTenthM > mNoteAfterTenthM;
}

void DryRunFileSystem::remember(int fd, const FolderIdentity& folder) {
    mFolderOfFd[fd] = folder;
    if (mLastFd.fd == fd) mLastFd.fd = -1;
}

void DryRunFileSystem::forget(int fd) {
    mFolderOfFd.erase(fd);
    if (mLastFd.fd == fd) mLastFd.fd = -1;
}

void DryRunFileSystem::listingOpened(int fd) {
    mListingFds.push_back(fd);
}

void DryRunFileSystem::listingClosed(int fd) {
    auto at = std::find(mListingFds.begin(), mListingFds.end(), fd);
    if (at != mListingFds.end()) mListingFds.erase(at);
}

int DryRunFileSystem::learned(int dirFd, int rc, const struct stat& st, bool mountRoot) {
    if (rc == 0 && S_ISDIR(st.st_mode)) remember(dirFd, {deviceOf(st), inodeOf(st)});
    if (rc == 0 && mOpenedFrom.fd == dirFd) {
        mMeasured.note(mOpenedFrom.parent, mOpenedFrom.name, st, mountRoot);
    }
    mOpenedFrom.fd = -1;
    return rc;
}

bool DryRunFileSystem::listingOn(int fd) const {
    return std::find(mListingFds.begin(), mListingFds.end(), fd) != mListingFds.end();
}

int DryRunFileSystem::statusOf(int dirFd, const char* name, struct stat* st, bool* mountRoot,
                               int flags) {
    bool unused;
    bool* mount = mountRoot != nullptr ? mountRoot : &unused;
    auto fromDisk = [&] {
        return mountRoot != nullptr ? target().statMountAt(dirFd, name, st, mount, flags)
                                    : target().statAt(dirFd, name, st, flags);
    };
    FolderIdentity folder;
    if (mMeasured.measuring()) {
        // The measurement asks for the entries of the folders it lists, as it lists them; the
        // first status asked otherwise ends it.
        if (listingOn(dirFd)) {
            *mount = false;
            const int rc = fromDisk();
            if (rc == 0 && noting(*st) && identityOf(dirFd, &folder)) {
                mMeasured.note(folder, name, *st, *mount);
            }
            return rc;
        }
        mMeasured.endMeasurement();
    }
    if (!identityOf(dirFd, &folder)) return fromDisk();
    MeasuredEntries::Answer answer = mMeasured.find(folder, name, st);
    // Known but not seen since: one listing of the folder tells for all its entries.
    if (answer == MeasuredEntries::Answer::kUnconfirmed && !mMeasured.lastListingOwn(folder)) {
        listAgain(dirFd, folder);
        answer = mMeasured.find(folder, name, st);
    }
    if (answer != MeasuredEntries::Answer::kKnown) return fromDisk();
    *mount = false;
    return 0;
}

void DryRunFileSystem::listAgain(int dirFd, const FolderIdentity& folder) {
    mMeasured.nextListingOwn(folder);
    const int fd = target().openAt(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    remember(fd, folder);
    std::unique_ptr<DirectoryStream> listing;
    if (openDirectory(unique_fd(fd), &listing) < 0) return;
    DirEntry entry;
    while (listing->next(&entry) > 0) {
    }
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
    // Descriptors opened here, past this file system, are known by their status alone.
    forget(fd);
    FolderChain chain(1);
    chain.front().fd.reset(fd);
    if (parts.empty()) {
        *last = ".";
    } else {
        // The walk beneath a folder, as the kernel takes it, a removed folder on the way missing.
        const std::function<bool(int, const std::string&)> removed =
                [this](int folderFd, const std::string& name) {
                    forget(folderFd);
                    return hiddenIn(folderFd, name);
                };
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
    forget(owned->get());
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
    const int fd = openVisible(dirFd, path, flags);
    if (fd < 0) return fd;
    // A number opened anew is another file's; a folder opened again as "." is the same folder.
    auto same = mFolderOfFd.end();
    if ((flags & O_DIRECTORY) != 0 && strcmp(path, ".") == 0) same = mFolderOfFd.find(dirFd);
    if (same != mFolderOfFd.end()) {
        remember(fd, FolderIdentity(same->second));
    } else {
        forget(fd);
    }
    // The measurement opens the folders it lists and then reads their status: that status is
    // the entry's in the folder listed.
    mOpenedFrom.fd = -1;
    FolderIdentity parent;
    if (mMeasured.measuring() && mSeenTenthM > mNoteAfterTenthM && isSingleName(dirFd, path) &&
        listingOn(dirFd) && identityOf(dirFd, &parent)) {
        mOpenedFrom = {fd, parent, path};
    }
    return fd;
}

int DryRunFileSystem::openVisible(int dirFd, const char* path, int flags) {
    // Until something is removed, every lookup is the disk's.
    if (!mAnyHidden) return target().openAt(dirFd, path, flags);
    unique_fd owned;
    int parent;
    std::string last;
    if (int rc = lookup(dirFd, path, &owned, &parent, &last); rc < 0) return rc;
    if (hiddenIn(parent, last)) return -ENOENT;
    return target().openAt(parent, last.c_str(), flags);
}

bool DryRunFileSystem::onlyCounting(int dirFd) const {
    return mSeenTenthM <= mNoteAfterTenthM && mMeasured.measuring() && listingOn(dirFd);
}

int DryRunFileSystem::statAt(int dirFd, const char* path, struct stat* st, int flags) {
    if (path[0] == '\0') return learned(dirFd, target().statAt(dirFd, path, st, flags), *st, false);
    if (onlyCounting(dirFd)) {
        const int rc = target().statAt(dirFd, path, st, flags);
        if (rc == 0) (void)noting(*st);
        return rc;
    }
    if (isSingleName(dirFd, path) && (flags & AT_SYMLINK_NOFOLLOW) != 0) {
        if (hiddenIn(dirFd, path)) return -ENOENT;
        return statusOf(dirFd, path, st, nullptr, flags);
    }
    if (!mAnyHidden) return target().statAt(dirFd, path, st, flags);
    unique_fd owned;
    int parent;
    std::string last;
    if (int rc = lookup(dirFd, path, &owned, &parent, &last); rc < 0) return rc;
    if (hiddenIn(parent, last)) return -ENOENT;
    return target().statAt(parent, last.c_str(), st, flags);
}

int DryRunFileSystem::statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                                  int flags) {
    if (path[0] == '\0') {
        const int rc = target().statMountAt(dirFd, path, st, mountRoot, flags);
        return learned(dirFd, rc, *st, rc == 0 && *mountRoot);
    }
    if (onlyCounting(dirFd)) {
        const int rc = target().statMountAt(dirFd, path, st, mountRoot, flags);
        if (rc == 0) (void)noting(*st);
        return rc;
    }
    if (isSingleName(dirFd, path) && (flags & AT_SYMLINK_NOFOLLOW) != 0) {
        if (hiddenIn(dirFd, path)) return -ENOENT;
        return statusOf(dirFd, path, st, mountRoot, flags);
    }
    if (!mAnyHidden) return target().statMountAt(dirFd, path, st, mountRoot, flags);
    unique_fd owned;
    int parent;
    std::string last;
    if (int rc = lookup(dirFd, path, &owned, &parent, &last); rc < 0) return rc;
    if (hiddenIn(parent, last)) return -ENOENT;
    return target().statMountAt(parent, last.c_str(), st, mountRoot, flags);
}

int DryRunFileSystem::unlinkAt(int dirFd, const char* name, int flags) {
    if (mMeasured.measuring()) mMeasured.endMeasurement();
    unique_fd owned;
    int parent;
    std::string last;
    if (int rc = lookup(dirFd, name, &owned, &parent, &last); rc < 0) return rc;
    if (hiddenIn(parent, last)) return -ENOENT;
    struct stat st;
    if (int rc = statusOf(parent, last.c_str(), &st, nullptr, AT_SYMLINK_NOFOLLOW); rc < 0)
        return rc;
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
    FolderIdentity folder;
    if (!identityOf(parent, &folder)) return -errno;
    // The rights a real removal needs in the folder that holds the entry, asked once a folder.
    auto rights = mRemovalRights.find(folder);
    if (rights == mRemovalRights.end()) {
        const int rc = faccessat(parent, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : -errno;
        rights = mRemovalRights.emplace(folder, rc).first;
    }
    if (rights->second < 0) return rights->second;
    const DeviceNumber dev = folder.first;
    const InodeNumber ino = folder.second;
    mAnyHidden = true;
    if (!mMeasured.hide(folder, last)) mHidden[folder].insert(last);
    // Nothing beneath a folder that is gone can be looked up again: what was hidden in it by name
    // is forgotten, so the memory stays with the folders that are still there.
    if (directory) mHidden.erase({deviceOf(st), inodeOf(st)});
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
