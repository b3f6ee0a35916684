// Size measurement: one file, a tree, and the log root, which also lists every folder beneath it.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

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
    // The path itself is the caller's and may be a link or a mount point; only what lies beneath
    // it is walked without following links or entering other mounts.
    int fd = mFileSystem.openAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return static_cast<uint64_t>(fileSize(path));
    unique_fd dir(fd);
    struct stat st;
    bool mountRoot;
    int rc = mFileSystem.statMountAt(dir.get(), "", &st, &mountRoot, AT_EMPTY_PATH);
    if (rc < 0) {
        BANDREC_LOGE("get the file %s status, errno=%d", path, -rc);
        return 0;
    }
    return measureDirectory(std::move(dir), path, st.st_dev);
}

uint64_t bandrec_clear_log::measureDirectory(unique_fd dir, const std::string& path, dev_t dev) {
    // A child whose path would not fit is skipped whole by the listing, rather than measured or
    // listed under a shortened name.
    DirectoryEntries entries(mFileSystem, std::move(dir), path);
    uint64_t total = 0;
    DirEntry entry;
    while (entries.next(&entry)) {
        const char* name = entry.name.data();
        // Where the listing gives no type, the entry's status does, and tells a folder's mount
        // too; a typed listing costs a file nothing more.
        struct stat st;
        bool mountRoot = false;
        bool known = false;
        bool folder = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            int rc = mFileSystem.statMountAt(entries.fd(), name, &st, &mountRoot,
                                             AT_SYMLINK_NOFOLLOW);
            if (rc < 0) {
                BANDREC_LOGE("get the file %s status, errno=%d", entries.childPath().c_str(), -rc);
                continue;
            }
            known = true;
            folder = S_ISDIR(st.st_mode);
        }
        if (!folder) {
            // A file or a link, measured as it is.
            if (!known) {
                int rc = mFileSystem.statAt(entries.fd(), name, &st, AT_SYMLINK_NOFOLLOW);
                if (rc < 0) {
                    BANDREC_LOGE("get the file %s status, errno=%d", entries.childPath().c_str(),
                                 -rc);
                    continue;
                }
            }
            total += static_cast<uint64_t>(bytesToTenthM(st.st_size));
            continue;
        }

        int subFd = mFileSystem.openAt(entries.fd(), name, kFolderFlags);
        if (subFd < 0) {
            // A folder that cannot be opened counts its own size, as a file would, and is still
            // listed, unless it is a mount point.
            int rc = known ? 0
                           : mFileSystem.statMountAt(entries.fd(), name, &st, &mountRoot,
                                                     AT_SYMLINK_NOFOLLOW);
            if (rc < 0) {
                BANDREC_LOGE("get the file %s status, errno=%d", entries.childPath().c_str(), -rc);
            } else {
                total += static_cast<uint64_t>(bytesToTenthM(st.st_size));
            }
            if (rc < 0 || !isMountBeneath(st, mountRoot, dev)) appendFolder(entries.childPath());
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
        if (isMountBeneath(st, mountRoot, dev)) {
            total += static_cast<uint64_t>(bytesToTenthM(st.st_size));
            continue;
        }
        total += measureDirectory(std::move(sub), entries.childPath(), st.st_dev);
        appendFolder(entries.childPath());
    }
    return total;
}

uint64_t bandrec_clear_log::checkFolderSize(const char* path) {
    mNormalFolderArray.clear();
    mEEFolderArray.clear();
    const uint64_t tenthM = calculateFolderSize(path);
    mControl.result.sizeTenthM = static_cast<int64_t>(tenthM);
    return tenthM / static_cast<uint64_t>(kTenthMPerM);
}

}  // namespace bandrec
