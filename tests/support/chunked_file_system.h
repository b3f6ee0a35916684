// A file system for tests whose reads return at most a chosen number of bytes, and which can
// make a read fail after a number of successful ones, as a failing disk would mid-file.
#ifndef BANDREC_TESTS_SUPPORT_CHUNKED_FILE_SYSTEM_H
#define BANDREC_TESTS_SUPPORT_CHUNKED_FILE_SYSTEM_H

#include <errno.h>
#include <stddef.h>

#include <algorithm>

#include "fs/file_system.h"

namespace bandrec::test {

class ChunkedFileSystem : public FileSystem {
  public:
    // Reads return at most `maxRead` bytes; with `readsBeforeError` >= 0, every read after that
    // many fails with `error`.
    explicit ChunkedFileSystem(size_t maxRead, int readsBeforeError = -1, int error = EIO)
        : mMaxRead(maxRead), mReadsBeforeError(readsBeforeError), mError(error) {}

    int reads() const { return mReads; }

    int openAt(int dirFd, const char* path, int flags) override {
        return mReal.openAt(dirFd, path, flags);
    }
    int statAt(int dirFd, const char* path, struct stat* st, int flags) override {
        return mReal.statAt(dirFd, path, st, flags);
    }
    int unlinkAt(int dirFd, const char* name, int flags) override {
        return mReal.unlinkAt(dirFd, name, flags);
    }
    int openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) override {
        return mReal.openDirectory(std::move(dir), stream);
    }
    ssize_t read(int fd, void* buffer, size_t count) override {
        if (mReadsBeforeError >= 0 && mReads >= mReadsBeforeError) return -mError;
        ++mReads;
        return mReal.read(fd, buffer, std::min(count, mMaxRead));
    }

  private:
    size_t mMaxRead;
    int mReadsBeforeError;
    int mError;
    int mReads = 0;
    FileSystem& mReal = posixFileSystem();
};

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_CHUNKED_FILE_SYSTEM_H
