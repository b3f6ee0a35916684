// What the parts of the layout check share while they read one log root: the root, the view of
// the disk they read it through and the findings so far.
#ifndef BANDREC_TOOLS_CHECK_CHECK_CONTEXT_H
#define BANDREC_TOOLS_CHECK_CHECK_CONTEXT_H

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "check/finding.h"
#include "check/no_link_file_system.h"

namespace bandrec::tools {

struct CheckContext {
    // `base` is the file system beneath the check's own view of the disk.
    CheckContext(const std::string& checkedRoot, FileSystem& base)
        : root(checkedRoot), fileSystem(checkedRoot, base) {}

    void add(Finding finding) { findings.push_back(std::move(finding)); }

    // The entry at `path` itself, never what a link there points to.
    bool statOf(const std::string& path, struct stat* st) {
        return fileSystem.statAt(AT_FDCWD, path.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    bool exists(const std::string& path) {
        struct stat st;
        return statOf(path, &st);
    }
    bool isFolder(const std::string& path) {
        struct stat st;
        return statOf(path, &st) && S_ISDIR(st.st_mode);
    }

    const std::string root;       // exactly as a caller would pass it
    NoLinkFileSystem fileSystem;  // every read beneath the root goes through it
    std::vector<Finding> findings;
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_CHECK_CONTEXT_H
