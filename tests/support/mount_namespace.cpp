/*
 * Makes real kernel mounts for tests and asks statx about them. enterPrivateMounts goes first: it
 * gains the right to mount and keeps later mounts from spreading to other namespaces. The mounting
 * calls answer an empty string, or the failed step with errno's text.
 */
#include "support/mount_namespace.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "fs/file_system.h"

namespace bandrec::test {
namespace {

std::string failure(const std::string& what) {
    return what + ": " + strerror(errno);
}

}  // namespace

std::string enterPrivateMounts() {
    // Read before unshare: in a new user namespace both ids show as the overflow id until they are
    // mapped.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return failure("unshare");
    }
    if (uid != 0) {
        // Without privilege the kernel takes gid_map only once setgroups is denied. Each temporary
        // stream closes with its statement, which keeps the writes in order.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failure("private mounts");
    }
    return "";
}

std::string mountTmpfs(const std::string& dir) {
    if (mount("bandrec", dir.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
        return failure("tmpfs");
    }
    return "";
}

std::string mountBind(const std::string& source, const std::string& dir, bool readOnly) {
    if (mount(source.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return failure("bind mount");
    }
    // The first bind call ignores MS_RDONLY, so read-only takes a remount.
    if (readOnly &&
        mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return failure("read-only bind");
    }
    return "";
}

bool reportsMountRoot(const std::string& path, bool* isMountRoot) {
    *isMountRoot = false;
#if BANDREC_HAVE_STATX && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx stx;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) != 0) {
        return false;
    }
    *isMountRoot = (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
#else
    (void)path;
    return false;
#endif
}

}  // namespace bandrec::test
