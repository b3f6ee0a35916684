#include "common/tree_size.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "common/tree_walk.h"

namespace bandrec::tools {

int64_t treeTenthM(const std::string& root) {
    // The root is the caller's and may itself be a link; nothing beneath it is followed.
    struct stat st;
    unique_fd fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return stat(root.c_str(), &st) == 0 ? st.st_size / kTenthMBytes : 0;
    return walkTree(posixFileSystem(), std::move(fd), root, false, nullptr);
}

}  // namespace bandrec::tools
