// A file system for tests whose reads return at most a chosen number of bytes, and which can
// make a read fail after a number of successful ones, as a failing disk would mid-file.
#ifndef BANDREC_TESTS_SUPPORT_CHUNKED_FILE_SYSTEM_H
#define BANDREC_TESTS_SUPPORT_CHUNKED_FILE_SYSTEM_H

#include <errno.h>
#include <stddef.h>

#include <algorithm>

#include "fs/file_system.h"

namespace bandrec::test {

class ChunkedFileSystem : public FileSystemWrapper {
  public:
    // Reads return at most `maxRead` bytes; with `readsBeforeError` >= 0, every read after that
    // many fails with `error`.
    explicit ChunkedFileSystem(size_t maxRead, int readsBeforeError = -1, int error = EIO)
        : mMaxRead(maxRead), mReadsBeforeError(readsBeforeError), mError(error) {}
    // The same over `target` rather than the real file system.
    ChunkedFileSystem(FileSystem& target, size_t maxRead)
        : FileSystemWrapper(target), mMaxRead(maxRead), mReadsBeforeError(-1), mError(EIO) {}

    int reads() const { return mReads; }

    ssize_t read(int fd, void* buffer, size_t count) override {
        if (mReadsBeforeError >= 0 && mReads >= mReadsBeforeError) return -mError;
        ++mReads;
        return FileSystemWrapper::read(fd, buffer, std::min(count, mMaxRead));
    }

  private:
    size_t mMaxRead;
    int mReadsBeforeError;
    int mError;
    int mReads = 0;
};

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_CHUNKED_FILE_SYSTEM_H
