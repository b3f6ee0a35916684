#include "fs/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "fs/run_descriptors.h"

namespace bandrec {
namespace {

// A listing read straight from the kernel, a block of records at a time, in blocks of the size
// glibc's readdir asks for: a listing takes as many reads as through a DIR stream, and the
// stream's own costs go (fdopendir's fstat and two fcntl per folder, a lock per entry), in the
// measurement walk that every call makes over the whole root without a pause.
class PosixDirectoryStream final : public DirectoryStream {
  public:
    explicit PosixDirectoryStream(unique_fd dir) : mDir(std::move(dir)) {}

    int fd() const override { return mDir.get(); }

    int next(DirEntry* entry) override {
        for (;;) {
            if (mAt == mEnd) {
                long n = ::syscall(SYS_getdents64, mDir.get(), mBlock, sizeof(mBlock));
                // A folder removed while it is listed ends there, as readdir has it.
                if (n < 0) return errno == ENOENT ? 0 : -errno;
                if (n == 0) return 0;
                mAt = 0;
                mEnd = static_cast<size_t>(n);
            }
            // The kernel's records have the layout of struct dirent64.
            const auto* record = reinterpret_cast<const struct dirent64*>(mBlock + mAt);
            mAt += record->d_reclen;
            // The slot of a removed entry, which readdir skips too.
            if (record->d_ino == 0) continue;
            entry->name = std::string_view(record->d_name);
            entry->type = record->d_type;
            entry->ino = record->d_ino;
            return 1;
        }
    }

  private:
    unique_fd mDir;
    size_t mAt = 0;   // the next record in mBlock
    size_t mEnd = 0;  // the end of the records the last read gave
    alignas(struct dirent64) char mBlock[32768];
};

class PosixFileSystem final : public FileSystem {
  public:
    int openAt(int dirFd, const char* path, int flags) override {
        // Every descriptor of a run is opened here, and known as the run's from its start.
        return openRunDescriptor([&] {
            int fd = ::openat(dirFd, path, flags, 0);
            return fd >= 0 ? fd : -errno;
        });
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
            st->st_blksize = static_cast<decltype(st->st_blksize)>(stx.stx_blksize);
            st->st_blocks = static_cast<decltype(st->st_blocks)>(stx.stx_blocks);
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
        if (!dir.ok()) return -EBADF;
        *stream = std::make_unique<PosixDirectoryStream>(std::move(dir));
        return 0;
    }

    ssize_t read(int fd, void* buffer, size_t count) override {
        ssize_t n;
        do {
            n = ::read(fd, buffer, count);
        } while (n < 0 && errno == EINTR);
        return n >= 0 ? n : -errno;
    }

    int lock(int fd, int operation) override {
        int rc;
        do {
            rc = ::flock(fd, operation);
        } while (rc < 0 && errno == EINTR);
        return rc == 0 ? 0 : -errno;
    }
};

}  // namespace

FileSystem& posixFileSystem() {
    static PosixFileSystem fileSystem;
    return fileSystem;
}

}  // namespace bandrec
