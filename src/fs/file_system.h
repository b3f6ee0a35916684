// The one door through which the recycler reaches the file system. The POSIX implementation is
// the only one shipped; tests put faults behind it, and a dry run can record removals instead.
#ifndef BANDREC_FS_FILE_SYSTEM_H
#define BANDREC_FS_FILE_SYSTEM_H

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string_view>

#include "fs/stat_numbers.h"
#include "fs/unique_fd.h"

// Whether statx(2) may be called. Android's seccomp policy kills a process for a system call it
// does not know rather than failing it, so there only where bionic declares it.
#if defined(__ANDROID__)
#define BANDREC_HAVE_STATX (__ANDROID_API__ >= 30)
#elif defined(STATX_BASIC_STATS)
#define BANDREC_HAVE_STATX 1
#else
#define BANDREC_HAVE_STATX 0
#endif

namespace bandrec {

// How every folder beneath the log root is opened: for listing, and never through a link.
inline constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A missing entry, or one whose folder is no longer a folder, is already gone.
inline bool isGone(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// Whether a folder with status `st` (and statMountAt's `mountRoot`) is the root of another mount
// than its parent folder's, which lies on device `parentDev`: a tree the walks do not enter.
inline bool isMountBeneath(DeviceNumber dev, bool mountRoot, DeviceNumber parentDev) {
    return mountRoot || dev != parentDev;
}
inline bool isMountBeneath(const struct stat& st, bool mountRoot, DeviceNumber parentDev) {
    return isMountBeneath(deviceOf(st), mountRoot, parentDev);
}

struct DirEntry {
    // Valid until the next call of next(), and followed by a NUL, so that name.data() can go
    // wherever a C string is wanted.
    std::string_view name;
    unsigned char type;  // d_type as the listing gives it (DT_UNKNOWN when it gives none)
    uint64_t ino = 0;    // d_ino as the listing gives it; 0 where it gives none
};

// An open directory listing, read front to back.
class DirectoryStream {
  public:
    virtual ~DirectoryStream() = default;
    // The directory's descriptor, for operations on its entries; owned by the stream.
    virtual int fd() const = 0;
    // Returns 1 with the next entry ("." and ".." included), 0 at the end, or -errno.
    virtual int next(DirEntry* entry) = 0;
};

// Every operation returns a value of 0 or more on success and -errno on failure.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // openat(2); the caller passes O_CLOEXEC and, beneath the log root, O_NOFOLLOW.
    virtual int openAt(int dirFd, const char* path, int flags) = 0;
    // fstatat(2).
    virtual int statAt(int dirFd, const char* path, struct stat* st, int flags) = 0;
    // fstatat(2) that also tells whether the entry is the root of a mount: statx(2)'s
    // STATX_ATTR_MOUNT_ROOT where the kernel reports that bit, false where it cannot tell (no
    // statx, or a kernel before 5.8). Fills st_dev, st_ino, st_mode, st_nlink, st_uid, st_gid,
    // st_rdev, st_size, st_blksize and st_blocks.
    virtual int statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                            int flags) = 0;
    // unlinkat(2); AT_REMOVEDIR removes an empty directory.
    virtual int unlinkAt(int dirFd, const char* name, int flags) = 0;
    // Lists an open directory; takes ownership of `dir` in all cases.
    virtual int openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) = 0;
    // read(2).
    virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
    // flock(2): an advisory lock on an open file, held until its last descriptor closes.
    virtual int lock(int fd, int operation) = 0;
};

// The process's real file system.
FileSystem& posixFileSystem();

// Forwards every call to another file system: the base of one that changes only a few calls
// (faults, short reads, recorded removals) and leaves the rest as they are.
class FileSystemWrapper : public FileSystem {
  public:
    explicit FileSystemWrapper(FileSystem& target = posixFileSystem()) : mTarget(target) {}

    // The file system every call not overridden goes to.
    FileSystem& target() const { return mTarget; }

    int openAt(int dirFd, const char* path, int flags) override {
        return mTarget.openAt(dirFd, path, flags);
    }
    int statAt(int dirFd, const char* path, struct stat* st, int flags) override {
        return mTarget.statAt(dirFd, path, st, flags);
    }
    int statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                    int flags) override {
        return mTarget.statMountAt(dirFd, path, st, mountRoot, flags);
    }
    int unlinkAt(int dirFd, const char* name, int flags) override {
        return mTarget.unlinkAt(dirFd, name, flags);
    }
    int openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) override {
        return mTarget.openDirectory(std::move(dir), stream);
    }
    ssize_t read(int fd, void* buffer, size_t count) override {
        return mTarget.read(fd, buffer, count);
    }
    int lock(int fd, int operation) override { return mTarget.lock(fd, operation); }

  private:
    FileSystem& mTarget;
};

}  // namespace bandrec

#endif  // BANDREC_FS_FILE_SYSTEM_H
