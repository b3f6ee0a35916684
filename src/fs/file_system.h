// The one door through which the recycler reaches the file system. The POSIX implementation is
// the only one shipped; tests put faults behind it, and a dry run can record removals instead.
#ifndef BANDREC_FS_FILE_SYSTEM_H
#define BANDREC_FS_FILE_SYSTEM_H

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string_view>

#include "fs/unique_fd.h"

namespace bandrec {

struct DirEntry {
    std::string_view name;  // valid until the next call of next()
    unsigned char type;     // d_type as the listing gives it (DT_UNKNOWN when it gives none)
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
    // unlinkat(2); AT_REMOVEDIR removes an empty directory.
    virtual int unlinkAt(int dirFd, const char* name, int flags) = 0;
    // Lists an open directory; takes ownership of `dir` in all cases.
    virtual int openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) = 0;
    // read(2).
    virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
};

// The process's real file system.
FileSystem& posixFileSystem();

}  // namespace bandrec

#endif  // BANDREC_FS_FILE_SYSTEM_H
