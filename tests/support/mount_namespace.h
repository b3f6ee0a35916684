// Mounts a test makes in a private mount namespace: seen by its own process only, gone with it.
#ifndef BANDREC_TESTS_SUPPORT_MOUNT_NAMESPACE_H
#define BANDREC_TESTS_SUPPORT_MOUNT_NAMESPACE_H

#include <string>

namespace bandrec::test {

// Moves this process into a mount namespace of its own (and, without root, a user namespace
// that maps it to root), every mount private to it. For a child of runInChild only. Returns ""
// or why that is not possible here.
std::string enterPrivateMounts();

// mount(2) of a tmpfs at `dir`. Returns "" or why it failed.
std::string mountTmpfs(const std::string& dir);
// A bind mount of `source` at `dir`, read-only when `readOnly`. Returns "" or why it failed.
std::string mountBind(const std::string& source, const std::string& dir, bool readOnly);
// Whether the kernel says `path` is the root of a mount (STATX_ATTR_MOUNT_ROOT), and whether it
// reports that bit at all.
bool reportsMountRoot(const std::string& path, bool* isMountRoot);

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_MOUNT_NAMESPACE_H
