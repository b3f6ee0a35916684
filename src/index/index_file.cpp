#include "index/index_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

namespace bandrec {

int openIndexFile(FileSystem& fileSystem, const char* path, UniqueFd* fd) {
    int rc = fileSystem.openAt(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (rc < 0) return rc;
    UniqueFd opened(rc);
    struct stat st;
    rc = fileSystem.statAt(opened.get(), "", &st, AT_EMPTY_PATH);
    if (rc < 0) return rc;
    if (!S_ISREG(st.st_mode)) return -EINVAL;
    *fd = std::move(opened);
    return 0;
}

int readIndexLines(FileSystem& fileSystem, int fd,
                   const std::function<void(const LineToken&)>& onLine) {
    LineSplitter splitter;
    std::vector<LineToken> tokens;
    char buffer[kIndexReadSize];
    for (;;) {
        ssize_t n = fileSystem.read(fd, buffer, sizeof(buffer));
        if (n < 0) return static_cast<int>(n);
        if (n == 0) break;
        tokens.clear();
        splitter.feed(std::string_view(buffer, static_cast<size_t>(n)), &tokens);
        for (const LineToken& token : tokens) onLine(token);
    }
    tokens.clear();
    splitter.finish(&tokens);
    for (const LineToken& token : tokens) onLine(token);
    return 0;
}

}  // namespace bandrec
