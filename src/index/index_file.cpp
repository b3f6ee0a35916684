#include "index/index_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/log.h"

namespace bandrec {

namespace {

// O_NONBLOCK lets the open of a FIFO return at once, so that the type check after it can refuse
// it.
constexpr int kIndexFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Takes the outcome `rc` of opening the index file `path` and keeps the file only when it is a
// regular one.
int keepIndexFile(FileSystem& fileSystem, int rc, const char* path, unique_fd* fd) {
    if (rc < 0) return rc;
    // Owns the descriptor from here on, so that each early return below closes it.
    unique_fd opened(rc);
    struct stat st;
    // Asks the descriptor and not the path: the answer describes the very file that was opened,
    // even if the path names another by now.
    rc = fileSystem.statAt(opened.get(), "", &st, AT_EMPTY_PATH);
    if (rc < 0) return rc;
    if (!S_ISREG(st.st_mode)) return -EINVAL;
    if (st.st_size > kMaxIndexFileBytes) {
        BANDREC_LOGE("Index file %s too large: %lld bytes", path,
                     static_cast<long long>(st.st_size));
        return -EFBIG;
    }
    *fd = std::move(opened);
    return 0;
}

}  // namespace

int openIndexFile(FileSystem& fileSystem, const char* path, unique_fd* fd) {
    return keepIndexFile(fileSystem, fileSystem.openAt(AT_FDCWD, path, kIndexFlags), path, fd);
}

int openIndexFile(FileSystem& fileSystem, int folderFd, const char* path, unique_fd* fd) {
    // kIndexFileName is a literal, so its data ends in a NUL.
    return keepIndexFile(fileSystem,
                         fileSystem.openAt(folderFd, kIndexFileName.data(), kIndexFlags), path, fd);
}

void InvalidLineReport::skip() {
    if (mSkipped.admit()) BANDREC_LOGE("Skip invalid line in %s", mIndexPath);
}

void InvalidLineReport::finish() const {
    if (mSkipped.heldBack() == 0) return;
    BANDREC_LOGE("Skip %d more invalid lines in %s", mSkipped.heldBack(), mIndexPath);
}

int readIndexLineViews(FileSystem& fileSystem, int fd, const char* path,
                       const std::function<void(const LineView&)>& onLine,
                       const std::function<bool()>& stopRequested) {
    LineSplitter splitter;
    char buffer[kIndexBufferSize];
    int64_t total = 0;
    for (;;) {
        if (stopRequested && stopRequested()) return -ECANCELED;
        // One byte past the cap tells a file that has grown past it, and no more of it is read.
        const size_t count = static_cast<size_t>(
                std::min<int64_t>(kIndexBufferSize, kMaxIndexFileBytes + 1 - total));
        ssize_t n = fileSystem.read(fd, buffer, count);
        if (n < 0) return static_cast<int>(n);
        if (n == 0) break;
        total += n;
        if (total > kMaxIndexFileBytes) {
            BANDREC_LOGE("Index file %s too large: %lld bytes", path,
                         static_cast<long long>(total));
            return -EFBIG;
        }
        splitter.feedLines(std::string_view(buffer, static_cast<size_t>(n)), onLine);
    }
    splitter.finishLines(onLine);
    return 0;
}

int readIndexLines(FileSystem& fileSystem, int fd, const char* path,
                   const std::function<void(const LineToken&)>& onLine,
                   const std::function<bool()>& stopRequested) {
    return readIndexLineViews(
            fileSystem, fd, path,
            [&](const LineView& line) {
                onLine(LineToken{std::string(line.text), line.complete, line.valid});
            },
            stopRequested);
}

}  // namespace bandrec
