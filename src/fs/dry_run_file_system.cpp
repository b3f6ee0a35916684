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

// Lists a directory without the entries a dry run has removed: from the folder's kept listing
// while the folder stands as it was listed, else from the disk. While the measurement lasts, what
// it lists is kept as it is read.
class FilteredStream final : public DirectoryStream {
  public:
    FilteredStream(std::unique_ptr<DirectoryStream> real, DryRunFileSystem& owner)
        : mReal(std::move(real)), mOwner(owner) {
        mKeeping = mOwner.beginKeeping(mReal->fd());
        if (mKeeping == nullptr) mKept = mOwner.keptListingOf(mReal->fd());
        mOwner.listingOpened(mReal->fd(), mKeeping.get());
    }
    ~FilteredStream() override { mOwner.listingClosed(mReal->fd()); }
    int fd() const override { return mReal->fd(); }
    int next(DirEntry* entry) override {
        if (mKept != nullptr) return nextKept(entry);
        for (;;) {
            int rc = mReal->next(entry);
            if (rc < 0) mKeeping.reset();
            if (rc <= 0) {
                if (rc == 0 && mKeeping != nullptr) mOwner.keepListing(std::move(mKeeping));
                return rc;
            }
            if (mKeeping != nullptr) {
                // A folder too large to keep whole is not kept at all.
                if (mOwner.mayKeepMore(*mKeeping)) {
                    mKeeping->add(*entry);
                } else {
                    mKeeping.reset();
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
    int nextKept(DirEntry* entry) {
        while (mAt < mKept->size()) {
            const size_t at = mAt++;
            if ((mKept->at(at).flags & KeptListing::kHidden) != 0) continue;
            *entry = mKept->entryAt(at);
            return 1;
        }
        return 0;
    }

    std::unique_ptr<DirectoryStream> mReal;
    DryRunFileSystem& mOwner;
    std::shared_ptr<KeptListing> mKeeping;  // what the measurement keeps of this listing
    std::shared_ptr<KeptListing> mKept;     // the listing handed out from memory
    size_t mAt = 0;                         // the next entry of mKept
    bool mKnown = false;                    // the folder's identity is known
    FolderIdentity mIdentity;
};

// One name in an open folder, which the measurement may have listed.
bool isSingleName(int dirFd, const char* path) {
    return dirFd != AT_FDCWD && path[0] != '\0' && strchr(path, '/') == nullptr &&
           strcmp(path, ".") != 0 && strcmp(path, "..") != 0;
}

struct timespec realNow() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace

DryRunFileSystem::DryRunFileSystem(const std::string& root, FileSystem& real)
    : FileSystemWrapper(real), mRecords(true), mRoot(root), mStart(realNow()) {
    char resolved[PATH_MAX];
    if (realpath(root.c_str(), resolved) != nullptr) mRealRoot = resolved;
}

DryRunFileSystem::DryRunFileSystem(FileSystem& real)
    : FileSystemWrapper(real), mRecords(false), mStart(realNow()) {}

int DryRunFileSystem::lock(int /*fd*/, int /*operation*/) {
    return 0;
}

bool DryRunFileSystem::isHidden(DeviceNumber dev, InodeNumber ino, std::string_view name) const {
    if (KeptListing* kept = mKept.find({dev, ino}); kept != nullptr) {
        const KeptListing::Entry* entry = kept->find(name);
        if (entry != nullptr && (entry->flags & KeptListing::kHidden) != 0) return true;
    }
    return hiddenByName({dev, ino}, name);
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

void DryRunFileSystem::counted(const struct stat& st) {
    if (S_ISREG(st.st_mode)) mSeenTenthM += bytesToTenthM(st.st_size);
}

void DryRunFileSystem::remember(int fd, const FolderIdentity& folder) {
    mFolderOfFd[fd] = folder;
    if (mLastFd.fd == fd) mLastFd.fd = -1;
}

void DryRunFileSystem::forget(int fd) {
    mFolderOfFd.erase(fd);
    if (mLastFd.fd == fd) mLastFd.fd = -1;
}

std::shared_ptr<KeptListing> DryRunFileSystem::beginKeeping(int fd) {
    if (!mMeasuring) return nullptr;
    // The root's listing comes first: its folders are what every removal is reached through.
    const bool first = mFirstListing;
    mFirstListing = false;
    if (mKept.full() || (!first && mSeenTenthM < mKeepFromTenthM)) return nullptr;
    // The folder's times before its listing is read: a change made while it is read shows.
    struct stat st;
    if (target().statAt(fd, "", &st, AT_EMPTY_PATH) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    const FolderStamp stamp = FolderStamp::of(st);
    if (!stamp.settledAt(mStart)) return nullptr;
    remember(fd, {deviceOf(st), inodeOf(st)});
    auto listing = std::make_shared<KeptListing>(FolderIdentity{deviceOf(st), inodeOf(st)}, stamp);
    listing->reserve(mLastKept.entries, mLastKept.nameBytes);
    return listing;
}

void DryRunFileSystem::keepListing(std::shared_ptr<KeptListing> listing) {
    if (!listing->complete()) return;
    listing->finish();
    mLastKept = {listing->size(), listing->nameBytes()};
    mKept.keep(std::move(listing));
}

bool DryRunFileSystem::standsAsListed(const KeptListing& listing, int rc, const struct stat& st) {
    if (rc == 0 && FolderIdentity{deviceOf(st), inodeOf(st)} == listing.identity() &&
        FolderStamp::of(st) == listing.stamp()) {
        return true;
    }
    forgetListing(listing.identity());
    return false;
}

void DryRunFileSystem::forgetListing(const FolderIdentity& folder) {
    KeptListing* kept = mKept.find(folder);
    if (kept == nullptr) return;
    // What was removed from it stays removed, now by its name.
    for (size_t i = 0; i < kept->size(); ++i) {
        const KeptListing::Entry& e = kept->at(i);
        if ((e.flags & KeptListing::kHidden) != 0) mHidden[folder].emplace(kept->nameOf(e));
    }
    mKept.drop(folder);
}

std::shared_ptr<KeptListing> DryRunFileSystem::keptListingOf(int fd) {
    if (mMeasuring) return nullptr;
    FolderIdentity folder;
    if (!identityOf(fd, &folder)) return nullptr;
    std::shared_ptr<KeptListing> kept = mKept.share(folder);
    if (kept == nullptr) return nullptr;
    // A listing is where a run meets what came or went: the folder is asked each time.
    return confirmed(*kept, fd) ? kept : nullptr;
}

KeptListing* DryRunFileSystem::checkedListing(int dirFd, const FolderIdentity& folder) {
    KeptListing* kept = mKept.find(folder);
    if (kept == nullptr || kept->checked) return kept;
    return confirmed(*kept, dirFd) ? kept : nullptr;
}

bool DryRunFileSystem::confirmed(KeptListing& kept, int dirFd) {
    struct stat st;
    const int rc = target().statAt(dirFd, "", &st, AT_EMPTY_PATH);
    if (!standsAsListed(kept, rc, st)) return false;
    kept.checked = true;
    return true;
}

void DryRunFileSystem::listingOpened(int fd, KeptListing* keeping) {
    mListings.push_back({fd, keeping});
}

void DryRunFileSystem::listingClosed(int fd) {
    auto at = std::find_if(mListings.begin(), mListings.end(),
                           [fd](const OpenListing& l) { return l.fd == fd; });
    if (at != mListings.end()) mListings.erase(at);
}

DryRunFileSystem::OpenListing* DryRunFileSystem::listingOn(int fd) {
    for (OpenListing& listing : mListings) {
        if (listing.fd == fd) return &listing;
    }
    return nullptr;
}

bool DryRunFileSystem::onlyCounting(int dirFd) {
    if (!mMeasuring) return false;
    const OpenListing* listing = listingOn(dirFd);
    return listing != nullptr && listing->keeping == nullptr;
}

void DryRunFileSystem::endMeasurement() {
    mMeasuring = false;
}

int DryRunFileSystem::learned(int dirFd, int rc, const struct stat& st, bool mountRoot) {
    if (rc == 0 && S_ISDIR(st.st_mode)) remember(dirFd, {deviceOf(st), inodeOf(st)});
    if (rc == 0 && mOpenedFrom.fd == dirFd && mMeasuring) {
        // The measurement opened a folder it listed and reads its status.
        OpenListing* parent = listingOn(mOpenedFrom.parentFd);
        if (parent != nullptr && parent->keeping != nullptr) {
            parent->keeping->addStatus(mOpenedFrom.name, st, mountRoot);
        }
    }
    mOpenedFrom.fd = -1;
    return rc;
}

int DryRunFileSystem::statusOf(int dirFd, const char* name, struct stat* st, bool* mountRoot,
                               int flags) {
    bool unused;
    bool* mount = mountRoot != nullptr ? mountRoot : &unused;
    auto fromDisk = [&] {
        return mountRoot != nullptr ? target().statMountAt(dirFd, name, st, mount, flags)
                                    : target().statAt(dirFd, name, st, flags);
    };
    if (mMeasuring) {
        // The measurement asks for the entries of the folders it lists, as it lists them; the
        // first status asked otherwise ends it.
        if (OpenListing* listing = listingOn(dirFd); listing != nullptr) {
            *mount = false;
            const int rc = fromDisk();
            if (rc == 0) {
                counted(*st);
                if (listing->keeping != nullptr) listing->keeping->addStatus(name, *st, *mount);
            }
            return rc;
        }
        endMeasurement();
    }
    FolderIdentity folder;
    if (!identityOf(dirFd, &folder)) return fromDisk();
    KeptListing* kept = checkedListing(dirFd, folder);
    if (kept == nullptr) return mAnyHidden && hiddenByName(folder, name) ? -ENOENT : fromDisk();
    const KeptListing::Entry* entry = kept->find(name);
    // The folder stands as it was listed: what it did not hold, it does not hold.
    if (entry == nullptr || (entry->flags & KeptListing::kHidden) != 0) return -ENOENT;
    if ((entry->flags & KeptListing::kHasStatus) == 0) return fromDisk();
    kept->statusOf(*entry, st);
    *mount = false;
    return 0;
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
    if (mMeasuring && isSingleName(dirFd, path)) {
        const OpenListing* listing = listingOn(dirFd);
        if (listing != nullptr && listing->keeping != nullptr) mOpenedFrom = {fd, dirFd, path};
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

int DryRunFileSystem::statAt(int dirFd, const char* path, struct stat* st, int flags) {
    if (path[0] == '\0') return learned(dirFd, target().statAt(dirFd, path, st, flags), *st, false);
    // The measurement's status of an entry of a listing it does not keep is only counted: a root
    // that fits costs its gate no more than that.
    if (onlyCounting(dirFd)) {
        const int rc = target().statAt(dirFd, path, st, flags);
        if (rc == 0) counted(*st);
        return rc;
    }
    if (isSingleName(dirFd, path) && (flags & AT_SYMLINK_NOFOLLOW) != 0) {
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
        if (rc == 0) counted(*st);
        return rc;
    }
    if (isSingleName(dirFd, path) && (flags & AT_SYMLINK_NOFOLLOW) != 0) {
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
    if (mMeasuring) endMeasurement();
    unique_fd owned;
    int parent;
    std::string last;
    if (int rc = lookup(dirFd, name, &owned, &parent, &last); rc < 0) return rc;
    struct stat st;
    if (int rc = statusOf(parent, last.c_str(), &st, nullptr, AT_SYMLINK_NOFOLLOW); rc < 0)
        return rc;
    const bool directory = (flags & AT_REMOVEDIR) != 0;
    if (directory && !S_ISDIR(st.st_mode)) return -ENOTDIR;
    if (!directory && S_ISDIR(st.st_mode)) return -EISDIR;
    if (directory) {
        if (int rc = emptiness(parent, last, st); rc < 0) return rc;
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
    KeptListing* kept = mKept.find(folder);
    KeptListing::Entry* entry = kept != nullptr ? kept->find(last) : nullptr;
    if (entry != nullptr) {
        entry->flags |= KeptListing::kHidden;
    } else {
        mHidden[folder].insert(last);
    }
    // Nothing beneath a folder that is gone can be looked up again: what was hidden in it is
    // forgotten, so the memory stays with the folders that are still there.
    if (directory) {
        mHidden.erase({deviceOf(st), inodeOf(st)});
        mKept.drop({deviceOf(st), inodeOf(st)});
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

int DryRunFileSystem::emptiness(int parent, const std::string& name, const struct stat& st) {
    // Empty once everything in it has been removed: what its kept listing tells while it stands
    // as it was listed, else what a listing of it shows now.
    if (KeptListing* kept = mKept.find({deviceOf(st), inodeOf(st)}); kept != nullptr) {
        struct stat now;
        const int rc = target().statAt(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW);
        if (standsAsListed(*kept, rc, now)) return kept->allHidden() ? 0 : -ENOTEMPTY;
    }
    int fd = target().openAt(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fd;
    std::unique_ptr<DirectoryStream> listing;
    if (int rc = openDirectory(unique_fd(fd), &listing); rc < 0) return rc;
    DirEntry entry;
    while (listing->next(&entry) > 0) {
        if (entry.name != "." && entry.name != "..") return -ENOTEMPTY;
    }
    return 0;
}

int DryRunFileSystem::openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) {
    int rc = target().openDirectory(std::move(dir), stream);
    if (rc == 0) *stream = std::make_unique<FilteredStream>(std::move(*stream), *this);
    return rc;
}

}  // namespace bandrec
