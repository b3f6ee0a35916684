#include "common/tree_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "fs/file_system.h"
#include "fs/unique_fd.h"

namespace bandrec::tools {
namespace {

// The longest path the recycler forms beneath a root; an entry past it is skipped whole.
constexpr size_t kLongestPath = 255;

// Whether the folder `name` in `parent`, of status `st`, is the root of another mount than the
// parent's, which lies on device `parentDev`. A bind mount of the same file system keeps the
// device number; the kernel (from 5.8) marks its root.
bool isOtherMount(int parent, const char* name, const struct stat& st, DeviceNumber parentDev) {
    if (deviceOf(st) != parentDev) return true;
#if BANDREC_HAVE_STATX && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx stx;
    if (statx(parent, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) == 0 &&
        (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
        return true;
    }
#else
    (void)parent;
    (void)name;
#endif
    return false;
}

// The folder `fd` opened, whose path is `path`, on device `dev`.
int64_t folderTenthM(unique_fd fd, const std::string& path, DeviceNumber dev) {
    UniqueDir dir = directoryStreamOf(std::move(fd));
    if (!dir) return 0;
    const int dirFd = dirfd(dir.get());
    int64_t total = 0;
    while (struct dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (path.size() + 1 + strlen(name) > kLongestPath) continue;
        struct stat st;
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const int64_t own = st.st_size / kTenthMBytes;
        if (!S_ISDIR(st.st_mode) || isOtherMount(dirFd, name, st, dev)) {
            total += own;
            continue;
        }
        unique_fd child(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        total += child.get() < 0 ? own
                                 : folderTenthM(std::move(child), path + "/" + name, deviceOf(st));
    }
    return total;
}

}  // namespace

int64_t treeTenthM(const std::string& root) {
    struct stat st;
    unique_fd fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return stat(root.c_str(), &st) == 0 ? st.st_size / kTenthMBytes : 0;
    if (fstat(fd.get(), &st) != 0) return 0;
    return folderTenthM(std::move(fd), root, deviceOf(st));
}

}  // namespace bandrec::tools
