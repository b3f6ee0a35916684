// What the parts of the layout check share while they read one log root: the root, opened once,
// the resolver that reaches every path beneath it from that descriptor, and the findings so far.
#ifndef BANDREC_TOOLS_CHECK_CHECK_CONTEXT_H
#define BANDREC_TOOLS_CHECK_CHECK_CONTEXT_H

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/finding.h"
#include "fs/file_system.h"
#include "fs/resolve_beneath.h"
#include "fs/unique_fd.h"

namespace bandrec::tools {

class CheckContext {
  public:
    // Opens `checkedRoot` as a run opens its root (a link at the root itself followed); every
    // read beneath it goes through `base`.
    CheckContext(const std::string& checkedRoot, FileSystem& base);

    void add(Finding finding) { findings.push_back(std::move(finding)); }

    // The root's descriptor and device; -1 when it could not be opened as a folder.
    int rootFd() const { return mRoot.empty() ? -1 : mRoot.front().fd.get(); }
    DeviceNumber rootDev() const { return mRoot.front().dev; }

    // The status of the entry at `path`, never followed: the root itself, or an entry beneath it
    // reached from the root's descriptor component by component, never through a link nor into
    // another mount. Answers 0 or -errno: -ENOENT for what is not there, -ELOOP for a path that
    // spells the root with "." or ".." or leads through a link, -EXDEV for one outside the root
    // or through a mount point.
    int statusOf(const std::string& path, struct stat* st);
    bool statOf(const std::string& path, struct stat* st) { return statusOf(path, st) == 0; }
    bool exists(const std::string& path) {
        struct stat st;
        return statOf(path, &st);
    }
    bool isFolder(const std::string& path) {
        struct stat st;
        return statOf(path, &st) && S_ISDIR(st.st_mode);
    }
    // Opens the folder at `path` (the root, or a folder beneath it reached as statusOf reaches
    // it) for listing. Answers 0 with `folder` set, or -errno.
    int openFolder(const std::string& path, OpenedFolder* folder);
    // The folder that holds the last component of `path`, reached as statusOf reaches it; its
    // descriptor is valid until the next call. Answers 0, or -errno as statusOf does.
    int parentOf(const std::string& path, int* parentFd, DeviceNumber* parentDev,
                 std::string* name);

    const std::string root;  // exactly as a caller would pass it
    FileSystem& fileSystem;  // every read beneath the root goes through it
    std::vector<Finding> findings;

  private:
    static constexpr int kIsRoot = 0;
    static constexpr int kBeneath = 1;
    // Where `path` lies, on its text alone: the root itself however many slashes it spells
    // (kIsRoot), strictly beneath it with `below` set to the components that follow (kBeneath),
    // the root spelt with "." or ".." below it (-ELOOP), or elsewhere (-EXDEV).
    int placeOf(const std::string& path, std::vector<std::string_view>* below) const;
    // The folder that holds the last of `below`, reached from the root's descriptor.
    int parentBeneath(const std::vector<std::string_view>& below, int* parentFd,
                      DeviceNumber* parentDev, std::string* name);

    FolderChain mRoot;  // the root first, then the folders of the last walk
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_CHECK_CONTEXT_H
