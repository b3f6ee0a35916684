// Size measurement: one file, a tree, and the log root, which also lists every folder beneath it.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "fs/directory_entries.h"
#include "fs/units.h"
#include "platform/log.h"

namespace bandrec {

int64_t bandrec_clear_log::fileSize(const char* path) {
    struct stat st;
    int rc = mFileSystem.statAt(AT_FDCWD, path, &st, 0);
    if (rc < 0) {
        BANDREC_LOGE("get the file %s status, errno=%d", path, -rc);
        return 0;
    }
    return bytesToTenthM(st.st_size);
}

void bandrec_clear_log::appendFolder(const std::string& path) {
    if (path.find("EE") != std::string::npos) {
        mEEFolderArray.push_back(path);
    } else {
        mNormalFolderArray.push_back(path);
    }
}

uint64_t bandrec_clear_log::calculateFolderSize(const char* path) {
    // The run's root is measured through the descriptor the run holds; any other path, and the
    // root before a run opened it, by the path, which is the caller's and may be a link or a
    // mount point. Only what lies beneath is walked without following links or entering other
    // mounts.
    int fd;
    if (mLogRoot != path || !mOpenFolders.rootTried(mLogRoot)) {
        fd = mFileSystem.openAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (mOpenFolders.rootFd() >= 0) {
        fd = mFileSystem.openAt(mOpenFolders.rootFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        // A run's root that could not be opened is never opened again: its status tells why.
        fd = -ENOENT;
    }
    if (fd < 0) return static_cast<uint64_t>(fileSize(path));
    unique_fd dir(fd);
    struct stat st;
    bool mountRoot;
    int rc = mFileSystem.statMountAt(dir.get(), "", &st, &mountRoot, AT_EMPTY_PATH);
    if (rc < 0) {
        BANDREC_LOGE("get the file %s status, errno=%d", path, -rc);
        return 0;
    }
    return measureDirectory(std::move(dir), path, deviceOf(st));
}

namespace {

// One folder of the measurement walk: its listing and the sum of its tree so far. Kept on the
// heap, so that the walk's depth costs a caller's thread no stack.
struct MeasuredFolder {
    MeasuredFolder(FileSystem& fileSystem, unique_fd dir, std::string folderPath,
                   DeviceNumber folderDev)
        : path(std::move(folderPath)), dev(folderDev), entries(fileSystem, std::move(dir), path) {}

    const std::string path;
    const DeviceNumber dev;
    // A child whose path would not fit is skipped whole by the listing, rather than measured or
    // listed under a shortened name.
    DirectoryEntries entries;
    uint64_t total = 0;
};

}  // namespace

uint64_t bandrec_clear_log::measureDirectory(unique_fd dir, const std::string& path,
                                             DeviceNumber dev) {
    // Depth first, each folder listed once it is measured whole, as a recursion would.
    std::vector<std::unique_ptr<MeasuredFolder>> open;
    open.push_back(std::make_unique<MeasuredFolder>(mFileSystem, std::move(dir), path, dev));
    for (;;) {
        MeasuredFolder& folder = *open.back();
        DirectoryEntries& entries = folder.entries;
        DirEntry entry;
        if (!entries.next(&entry)) {
            const uint64_t total = folder.total;
            if (open.size() == 1) return total;
            appendFolder(folder.path);
            open.pop_back();
            open.back()->total += total;
            continue;
        }
        const char* name = entry.name.data();
        // Where the listing gives no type, the entry's status does, and tells a folder's mount
        // too; a typed listing costs a file nothing more.
        struct stat st;
        bool mountRoot = false;
        bool known = false;
        bool isFolder = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            int rc = mFileSystem.statMountAt(entries.fd(), name, &st, &mountRoot,
                                             AT_SYMLINK_NOFOLLOW);
            if (rc < 0) {
                BANDREC_LOGE("get the file %s status, errno=%d", entries.childPath().c_str(), -rc);
                continue;
            }
            known = true;
            isFolder = S_ISDIR(st.st_mode);
        }
        if (!isFolder) {
            // A file or a link, measured as it is.
            if (!known) {
                int rc = mFileSystem.statAt(entries.fd(), name, &st, AT_SYMLINK_NOFOLLOW);
                if (rc < 0) {
                    BANDREC_LOGE("get the file %s status, errno=%d", entries.childPath().c_str(),
                                 -rc);
                    continue;
                }
            }
            folder.total += static_cast<uint64_t>(bytesToTenthM(st.st_size));
            continue;
        }

        int subFd = mFileSystem.openAt(entries.fd(), name, kFolderFlags);
        if (subFd < 0) {
            // Gone, or swapped for a file or a link since it was listed: nothing to say. Any other
            // failure leaves the folder's tree unmeasured, which the record tells.
            if (!isGone(-subFd) && subFd != -ELOOP) {
                BANDREC_LOGE("read folder %s failed, errno=%d", entries.childPath().c_str(),
                             -subFd);
            }
            // A folder that cannot be opened counts its own size, as a file would, and is still
            // listed, unless it is a mount point.
            int rc = known ? 0
                           : mFileSystem.statMountAt(entries.fd(), name, &st, &mountRoot,
                                                     AT_SYMLINK_NOFOLLOW);
            if (rc < 0) {
                BANDREC_LOGE("get the file %s status, errno=%d", entries.childPath().c_str(), -rc);
            } else {
                folder.total += static_cast<uint64_t>(bytesToTenthM(st.st_size));
            }
            if (rc < 0 || !isMountBeneath(st, mountRoot, folder.dev)) {
                appendFolder(entries.childPath());
            }
            continue;
        }
        unique_fd sub(subFd);
        if (!known) {
            int rc = mFileSystem.statMountAt(sub.get(), "", &st, &mountRoot, AT_EMPTY_PATH);
            if (rc < 0) {
                BANDREC_LOGE("get the file %s status, errno=%d", entries.childPath().c_str(), -rc);
                appendFolder(entries.childPath());
                continue;
            }
        }
        // Another file system mounted beneath the root is none of the root's: like a link to a
        // folder, it counts its own entry only and is never listed.
        if (isMountBeneath(st, mountRoot, folder.dev)) {
            folder.total += static_cast<uint64_t>(bytesToTenthM(st.st_size));
            continue;
        }
        open.push_back(std::make_unique<MeasuredFolder>(mFileSystem, std::move(sub),
                                                        entries.childPath(), deviceOf(st)));
    }
}

uint64_t bandrec_clear_log::checkFolderSize(const char* path) {
    mNormalFolderArray.clear();
    mEEFolderArray.clear();
    const uint64_t tenthM = calculateFolderSize(path);
    mControl.result.sizeTenthM = static_cast<int64_t>(tenthM);
    return tenthM / static_cast<uint64_t>(kTenthMPerM);
}

}  // namespace bandrec
