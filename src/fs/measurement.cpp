// Size measurement: one file, a tree, and the log root, which also lists every folder beneath it.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "driver/bandrec_clear_log.h"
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

int64_t bandrec_clear_log::entrySize(int dirFd, const char* name, const std::string& path) {
    struct stat st;
    int rc = mFileSystem.statAt(dirFd, name, &st, AT_SYMLINK_NOFOLLOW);
    if (rc < 0) {
        BANDREC_LOGE("get the file %s status, errno=%d", path.c_str(), -rc);
        return 0;
    }
    return bytesToTenthM(st.st_size);
}

void bandrec_clear_log::listFolder(const std::string& path) {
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
    std::unique_ptr<DirectoryStream> listing;
    if (mFileSystem.openDirectory(std::move(dir), &listing) < 0) return 0;

    uint64_t total = 0;
    DirEntry entry;
    while (listing->next(&entry) > 0) {
        if (entry.name == "." || entry.name == "..") continue;
        std::string name(entry.name);
        // path + "/" + name must fit the 256-byte limit; a longer child is skipped whole rather
        // than measured or listed under a shortened name.
        if (path.size() + name.size() > kMaxPathLength - 1) {
            BANDREC_LOGE("opendir path overflow! Path: %s, dirname: %s", path.c_str(),
                         name.c_str());
            continue;
        }
        std::string child = path + "/" + name;

        bool walk = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            struct stat st;
            walk = mFileSystem.statAt(listing->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISDIR(st.st_mode);
        }
        int subFd = -1;
        if (walk) {
            subFd = mFileSystem.openAt(listing->fd(), name.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // A folder that cannot be opened counts its own size, as a file would.
        total += subFd >= 0 ? measureDirectory(unique_fd(subFd), child)
                            : static_cast<uint64_t>(entrySize(listing->fd(), name.c_str(), child));

        // Only the listing's own type decides: a link to a folder is never a folder entry.
        if (entry.type == DT_DIR) listFolder(child);
    }
    return total;
}

uint64_t bandrec_clear_log::checkFolderSize(const char* path) {
    mNormalFolderArray.clear();
    mEEFolderArray.clear();
    return calculateFolderSize(path) / static_cast<uint64_t>(kTenthMPerM);
}

}  // namespace bandrec
