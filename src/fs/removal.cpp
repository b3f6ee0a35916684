// Removal of listed trace files and of whole trees, never outside the run's log root and never
// through a symbolic link beneath it.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "driver/observer_call.h"
#include "fs/directory_entries.h"
#include "fs/resolve_beneath.h"
#include "fs/units.h"
#include "platform/log.h"

namespace bandrec {

namespace {

constexpr useconds_t kRemovalPauseMicros = 500000;

int32_t tenthM(const struct stat& st) {
    return static_cast<int32_t>(bytesToTenthM(st.st_size));
}

}  // namespace

void bandrec_clear_log::pauseAfterRemoval() {
    // A dry run removed nothing that a pause would space out.
    if (!mControl.options.dryRun) usleep(kRemovalPauseMicros);
    (void)stopRequested();
}

void bandrec_clear_log::noteRemoved(const std::string& path, int32_t tenthM, bool isFolder) {
    ++(isFolder ? mControl.result.foldersRemoved : mControl.result.filesRemoved);
    const RecycleOptions& options = mControl.options;
    // An observer that threw is not called again: the run is ending, though a folder it emptied
    // may still go.
    if (options.onRemoval == nullptr || mControl.observerFailure) return;
    // Whatever the caller's code throws waits until the removal is counted, then ends the run.
    const Removal removal{path.c_str(), tenthM, mControl.pass, isFolder};
    mControl.observerFailure =
            callObserver([&] { options.onRemoval(removal, options.context); },
                         "onRemoval threw an exception that is not a std::exception");
    if (mControl.observerFailure) mControl.stopped = true;
}

int bandrec_clear_log::unlinkEntry(int parentFd, const char* name, bool isDirectory) {
    return mFileSystem.unlinkAt(parentFd, name, isDirectory ? AT_REMOVEDIR : 0);
}

int bandrec_clear_log::removeFileAndGetSize(const char* path) {
    const std::string listed(path);
    // A listed entry keeps its four-character marker; the file on disk is usually the name
    // without it. A path too short to hold a marker can only stand for itself.
    std::vector<std::string> candidates;
    if (listed.size() >= 4) candidates.push_back(listed.substr(0, listed.size() - 4));
    candidates.push_back(listed);

    for (const std::string& candidate : candidates) {
        OpenFolderChain::Target target = mOpenFolders.resolve(mLogRoot, candidate);
        if (target.result == OpenFolderChain::Target::kRefused) {
            // resolve() has logged the refusal.
            ++mControl.result.removalsRefused;
            return 0;
        }
        if (target.result == OpenFolderChain::Target::kMissing) continue;

        BANDREC_LOGD("removeFileAndGetSize Remove File:%s", candidate.c_str());
        int32_t size = 0;
        int rc = target.result == OpenFolderChain::Target::kFailed ? -target.error : 0;
        if (rc == 0) {
            const bool isDirectory = S_ISDIR(target.st.st_mode);
            rc = removeBeneath(mFileSystem, target);
            // Only what this run removed counts; an entry someone else removed first does not.
            if (rc == 0) {
                size = tenthM(target.st);
                noteRemoved(candidate, size, isDirectory);
            }
        }
        if (rc < 0 && !isGone(-rc)) {
            // Nothing was freed, so nothing counts.
            BANDREC_LOGE("remove %s failed, errno=%d", candidate.c_str(), -rc);
            ++mControl.result.removalsFailed;
            size = 0;
        }
        pauseAfterRemoval();
        return size;
    }
    return 0;
}

OpenFolderChain::Target::Result bandrec_clear_log::openFolderBeneathRoot(const std::string& path,
                                                                         unique_fd* dir) {
    OpenFolderChain::Target::Result result = mOpenFolders.openFolder(mLogRoot, path, dir);
    // The chain has logged the refusal.
    if (result == OpenFolderChain::Target::kRefused) ++mControl.result.removalsRefused;
    return result;
}

int bandrec_clear_log::findBinInFolder(const char* path) {
    unique_fd dir;
    if (openFolderBeneathRoot(path, &dir) != OpenFolderChain::Target::kFound) return -1;
    return folderHoldsBin(dir.get(), path);
}

int bandrec_clear_log::folderHoldsBin(int dirFd, const std::string& path) {
    // A listing of its own, so that `dirFd` stays the caller's.
    int fd = mFileSystem.openAt(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Names only: an entry whose path would pass the limit holds ".bin" all the same.
    DirectoryEntries entries(mFileSystem, unique_fd(fd), path, DirectoryEntries::Children::kNames);
    DirEntry entry;
    while (entries.next(&entry)) {
        if (entry.name.find(".bin") != std::string_view::npos) return 1;
    }
    return -1;
}

bool bandrec_clear_log::directoryIsEmpty(int dirFd, const std::string& path) {
    // A listing of its own, so that the caller's listing position stays where it is.
    int fd = mFileSystem.openAt(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Names only: an entry whose path would pass the limit still fills the folder.
    DirectoryEntries entries(mFileSystem, unique_fd(fd), path, DirectoryEntries::Children::kNames);
    DirEntry entry;
    return entries.ok() && !entries.next(&entry) && !entries.failed();
}

bool bandrec_clear_log::isFolderEmpty(const char* path) {
    unique_fd dir;
    if (openFolderBeneathRoot(path, &dir) != OpenFolderChain::Target::kFound) return false;
    return directoryIsEmpty(dir.get(), path);
}

int bandrec_clear_log::removeFileEntry(int dirFd, const char* name, const struct stat* st,
                                       const std::string& path) {
    int32_t size = 0;
    int rc = 0;
    const bool isDirectory = st != nullptr && S_ISDIR(st->st_mode);
    if (st != nullptr) {
        rc = unlinkEntry(dirFd, name, isDirectory);
        // Only what this run removed counts; an entry someone else removed first does not.
        if (rc == 0) size = tenthM(*st);
    } else {
        // Its status could not be read (already logged): try the removal all the same.
        rc = unlinkEntry(dirFd, name, false);
    }
    if (rc == 0) noteRemoved(path, size, isDirectory);
    if (rc < 0 && !isGone(-rc)) {
        BANDREC_LOGE("remove %s failed, errno=%d", path.c_str(), -rc);
        ++mControl.result.removalsFailed;
        size = 0;
    } else {
        mDeletedSize += size;
        BANDREC_LOGD("clearLogs Remove File:%s.", path.c_str());
    }
    return size;
}

int bandrec_clear_log::clearLogs(const char* path, bool checkEnough) {
    const std::string root(path);
    OpenFolderChain::Target target = mOpenFolders.resolve(mLogRoot, root);
    switch (target.result) {
        case OpenFolderChain::Target::kRefused:
            // resolve() has logged the refusal.
            ++mControl.result.removalsRefused;
            return 0;
        case OpenFolderChain::Target::kMissing:
            return 0;
        case OpenFolderChain::Target::kFailed:
            BANDREC_LOGE("remove %s failed, errno=%d", path, target.error);
            ++mControl.result.removalsFailed;
            pauseAfterRemoval();
            return 0;
        case OpenFolderChain::Target::kFound:
            break;
    }
    if (S_ISDIR(target.st.st_mode)) {
        return removeFolderEntry(target.parent, target.parentDev, target.name.c_str(), root,
                                 checkEnough, &target.st);
    }
    // A single file: no budget check on this branch, whatever checkEnough says.
    int size = removeFileEntry(target.parent, target.name.c_str(), &target.st, root);
    pauseAfterRemoval();
    return size;
}

bool bandrec_clear_log::openRemovalTree(int parentFd, DeviceNumber parentDev, const char* name,
                                        const std::string& path, const struct stat* listed,
                                        unique_fd* dir, DeviceNumber* dev, int* removed) {
    *removed = 0;
    // What is opened decides, so a mount made since the listing is seen too.
    OpenedFolder opened;
    bool statusFailed;
    const int rc = openSubfolder(mFileSystem, parentFd, parentDev, name, &opened, &statusFailed);
    if (rc == 0) {
        *dir = std::move(opened.fd);
        *dev = opened.dev;
        return true;
    }
    if (statusFailed) {
        BANDREC_LOGE("get the file %s status, errno=%d", path.c_str(), -rc);
        return false;
    }
    if (rc == -EXDEV) {
        // Another file system's tree: it stays, and so does the folder that holds it.
        mOpenFolders.refuse(path);
        ++mControl.result.removalsRefused;
        return false;
    }
    if (rc == -ENOENT) return false;
    // Replaced by a link or a file since, or unreadable: removed as a single entry, which for a
    // directory with contents fails and counts nothing.
    struct stat st;
    const bool known = mFileSystem.statAt(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    *removed = removeFileEntry(parentFd, name, known ? &st : listed, path);
    pauseAfterRemoval();
    return false;
}

int bandrec_clear_log::removeFolderEntry(int parentFd, DeviceNumber parentDev, const char* name,
                                         const std::string& path, bool checkEnough,
                                         const struct stat* listed) {
    unique_fd dir;
    DeviceNumber dev{};
    int removed;
    if (!openRemovalTree(parentFd, parentDev, name, path, listed, &dir, &dev, &removed)) {
        return removed;
    }
    return removeTree(parentFd, name, std::move(dir), dev, path, checkEnough);
}

namespace {

// One folder of a removal walk: where it lies, its listing, and whether its removals check the
// budget. Kept on the heap, so that the walk's depth costs a caller's thread no stack.
struct RemovedFolder {
    RemovedFolder(FileSystem& fileSystem, int parent, std::string_view folderName, unique_fd dir,
                  DeviceNumber folderDev, std::string folderPath, bool checks)
        : parentFd(parent),
          name(folderName),
          path(std::move(folderPath)),
          dev(folderDev),
          checkEnough(checks),
          entries(fileSystem, std::move(dir), path) {}

    const int parentFd;  // the listing of the folder above, open while this one is
    const std::string name;
    const std::string path;
    const DeviceNumber dev;
    const bool checkEnough;
    // A child whose path would not fit is skipped whole by the listing.
    DirectoryEntries entries;
};

}  // namespace

int bandrec_clear_log::removeTree(int parentFd, const char* name, unique_fd dir, DeviceNumber dev,
                                  const std::string& path, bool checkEnough) {
    // Depth first, each folder removed once it is emptied, as a recursion would.
    std::vector<std::unique_ptr<RemovedFolder>> open;
    open.push_back(std::make_unique<RemovedFolder>(mFileSystem, parentFd, name, std::move(dir), dev,
                                                   path, checkEnough));
    int sum = 0;
    while (!open.empty()) {
        RemovedFolder& folder = *open.back();
        DirectoryEntries& entries = folder.entries;
        if (!entries.ok()) {
            open.pop_back();
            continue;
        }
        DirEntry entry;
        // A stop seen after a pause ends the walk at once, at this level and every level above;
        // each folder then stays unless it is empty already.
        if (mControl.stopped || !entries.next(&entry)) {
            entries.close();
            removeEmptiedFolder(folder.parentFd, folder.name.c_str(), folder.path);
            open.pop_back();
            continue;
        }
        const int dirFd = entries.fd();
        const char* childName = entry.name.data();

        // Files and links are removed as they are, never followed. An entry the listing gives
        // no type for is a folder when its status says so.
        struct stat st;
        int rc = 0;
        if (entry.type != DT_DIR) {
            rc = mFileSystem.statAt(dirFd, childName, &st, AT_SYMLINK_NOFOLLOW);
            if (rc < 0) {
                BANDREC_LOGE("get the file %s status, errno=%d", entries.childPath().c_str(), -rc);
            }
        }
        if (entry.type == DT_DIR || (rc == 0 && entry.type == DT_UNKNOWN && S_ISDIR(st.st_mode))) {
            // The nested walk always checks the budget; this level neither pauses nor checks
            // after it.
            unique_fd sub;
            DeviceNumber subDev{};
            int removed;
            if (openRemovalTree(dirFd, folder.dev, childName, entries.childPath(),
                                entry.type == DT_DIR ? nullptr : &st, &sub, &subDev, &removed)) {
                open.push_back(std::make_unique<RemovedFolder>(mFileSystem, dirFd, entry.name,
                                                               std::move(sub), subDev,
                                                               entries.childPath(), true));
            }
            sum += removed;
            continue;
        }
        sum += removeFileEntry(dirFd, childName, rc == 0 ? &st : nullptr, entries.childPath());

        if (folder.checkEnough && checkDeleteSizeIfEnough()) {
            // A folder goes only when nothing is left in it; the folder above goes on.
            if (directoryIsEmpty(dirFd, folder.path)) {
                removeEmptiedFolder(folder.parentFd, folder.name.c_str(), folder.path);
            }
            open.pop_back();
            continue;
        }
        pauseAfterRemoval();
    }
    return sum;
}

void bandrec_clear_log::removeEmptiedFolder(int parentFd, const char* name,
                                            const std::string& path) {
    int rc = unlinkEntry(parentFd, name, true);
    if (rc == 0) noteRemoved(path, 0, true);
    // Still holding something (a failed removal, a newcomer, a mount) means the folder simply
    // stays; a folder that cannot be removed for another reason is a failure to tell.
    if (rc < 0 && rc != -ENOTEMPTY && rc != -EEXIST && !isGone(-rc)) {
        BANDREC_LOGE("remove %s failed, errno=%d", path.c_str(), -rc);
        ++mControl.result.removalsFailed;
    }
}

bool bandrec_clear_log::removeAllFileInFolder(const char* path, bool checkEnough) {
    (void)clearLogs(path, checkEnough);
    return checkDeleteSizeIfEnough();
}

}  // namespace bandrec
