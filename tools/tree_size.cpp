/*
 * Walks a folder tree depth first through directory descriptors, resolving each name against its
 * open parent, so one descriptor stays open per nesting level.
 */
#include "tree_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bandrec::tools {
namespace {

// Takes ownership of `fd` and closes it on every path.
int64_t folderTenthM(int fd) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        // A failed fdopendir leaves the descriptor with the caller; on success closedir releases
        // it.
        close(fd);
        return 0;
    }
    int64_t total = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            // Dividing before adding matters: two files of 156672 bytes (1.5 units each) give 1 +
            // 1 = 2, not 3.
            total += st.st_size / kTenthMBytes;
        } else if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the folder was swapped for a link after the stat.
            int child = openat(dirfd(dir), entry->d_name,
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) total += folderTenthM(child);
        }
    }
    closedir(dir);
    return total;
}

}  // namespace

int64_t treeTenthM(const std::string& root) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? 0 : folderTenthM(fd);
}

}  // namespace bandrec::tools
