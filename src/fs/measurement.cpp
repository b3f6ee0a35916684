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

int64_t bandrec_clear_log::entrySize(DirectoryEntries& entries, const DirEntry& entry) {
    struct stat st;
    int rc = mFileSystem.statAt(entries.fd(), entry.name.data(), &st, AT_SYMLINK_NOFOLLOW);
    if (rc < 0) {
        BANDREC_LOGE("get the file %s status, errno=%d", entries.childPath().c_str(), -rc);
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
    // The path itself is the caller's and may be a link; only what lies beneath it is walked
    // without following links.
    int fd = mFileSystem.openAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return static_cast<uint64_t>(fileSize(path));
    return measureDirectory(unique_fd(fd), path);
}

uint64_t bandrec_clear_log::measureDirectory(unique_fd dir, const std::string& path) {
    // A child whose path would not fit is skipped whole by the listing, rather than measured or
    // listed under a shortened name.
    DirectoryEntries entries(mFileSystem, std::move(dir), path);
    uint64_t total = 0;
    DirEntry entry;
    while (entries.next(&entry)) {
        const char* name = entry.name.data();
        bool walk = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            struct stat st;
            walk = mFileSystem.statAt(entries.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISDIR(st.st_mode);
        }
        int subFd = -1;
        if (walk) {
            subFd = mFileSystem.openAt(entries.fd(), name, kFolderFlags);
        }
        // A folder that cannot be opened counts its own size, as a file would.
        total += subFd >= 0 ? measureDirectory(unique_fd(subFd), entries.childPath())
                            : static_cast<uint64_t>(entrySize(entries, entry));

        // Only the listing's own type decides: a link to a folder is never a folder entry.
        if (entry.type == DT_DIR) appendFolder(entries.childPath());
    }
    return total;
}

uint64_t bandrec_clear_log::checkFolderSize(const char* path) {
    mNormalFolderArray.clear();
    mEEFolderArray.clear();
    return calculateFolderSize(path) / static_cast<uint64_t>(kTenthMPerM);
}

}  // namespace bandrec
