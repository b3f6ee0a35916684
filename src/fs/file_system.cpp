#include "fs/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

    int statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                    int flags) override {
        *mountRoot = false;
#if BANDREC_HAVE_STATX
        struct statx stx;
        if (::statx(dirFd, path, flags, STATX_BASIC_STATS, &stx) == 0) {
            *st = {};
            st->st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
            st->st_ino = stx.stx_ino;
            st->st_mode = stx.stx_mode;
            st->st_nlink = stx.stx_nlink;
            st->st_uid = stx.stx_uid;
            st->st_gid = stx.stx_gid;
            st->st_rdev = makedev(stx.stx_rdev_major, stx.stx_rdev_minor);
            st->st_size = static_cast<off_t>(stx.stx_size);
            st->st_blksize = static_cast<blksize_t>(stx.stx_blksize);
            st->st_blocks = static_cast<blkcnt_t>(stx.stx_blocks);
#ifdef STATX_ATTR_MOUNT_ROOT
            *mountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                         (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
            return 0;
        }
        // A kernel or sandbox without statx: the device number alone must tell.
        if (errno != ENOSYS && errno != EPERM) return -errno;
#endif
        return statAt(dirFd, path, st, flags);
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
