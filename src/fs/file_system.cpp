#include "fs/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace bandrec {
namespace {

class PosixDirectoryStream final : public DirectoryStream {
  public:
    explicit PosixDirectoryStream(UniqueDir dir) : mDir(std::move(dir)), mFd(::dirfd(mDir.get())) {}

    int fd() const override { return mFd; }

    int next(DirEntry* entry) override {
        errno = 0;
        const struct dirent* raw = ::readdir(mDir.get());
        if (raw == nullptr) return errno != 0 ? -errno : 0;
        entry->name = std::string_view(raw->d_name, strlen(raw->d_name));
        entry->type = raw->d_type;
        return 1;
    }

  private:
    UniqueDir mDir;
    int mFd;  // the stream's own descriptor
};

class PosixFileSystem final : public FileSystem {
  public:
    int openAt(int dirFd, const char* path, int flags) override {
        int fd = ::openat(dirFd, path, flags, 0);
        return fd >= 0 ? fd : -errno;
    }

    int statAt(int dirFd, const char* path, struct stat* st, int flags) override {
        return ::fstatat(dirFd, path, st, flags) == 0 ? 0 : -errno;
    }

    int unlinkAt(int dirFd, const char* name, int flags) override {
        return ::unlinkat(dirFd, name, flags) == 0 ? 0 : -errno;
    }

    int openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) override {
        UniqueDir listing = directoryStreamOf(std::move(dir));
        if (!listing) return -errno;
        *stream = std::make_unique<PosixDirectoryStream>(std::move(listing));
        return 0;
    }

    ssize_t read(int fd, void* buffer, size_t count) override {
        ssize_t n;
        do {
            n = ::read(fd, buffer, count);
        } while (n < 0 && errno == EINTR);
        return n >= 0 ? n : -errno;
    }
};

}  // namespace

FileSystem& posixFileSystem() {
    static PosixFileSystem fileSystem;
    return fileSystem;
}

}  // namespace bandrec
