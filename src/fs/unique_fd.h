// Owning handles: the platform's descriptor, and a directory stream made of one.
#ifndef BANDREC_FS_UNIQUE_FD_H
#define BANDREC_FS_UNIQUE_FD_H

#include <dirent.h>
#include <errno.h>

#include <memory>

// A descriptor never turns into an int unseen; get() says where it does.
#ifndef ANDROID_BASE_UNIQUE_FD_DISABLE_IMPLICIT_CONVERSION
#define ANDROID_BASE_UNIQUE_FD_DISABLE_IMPLICIT_CONVERSION
#endif
#include <android-base/unique_fd.h>

#include "fs/run_descriptors.h"

namespace bandrec {

// libbase's closer, through the record of a run's descriptors: a run's descriptor is forgotten as
// it is closed.
struct RunDescriptorCloser {
#if defined(__BIONIC__)
    // fdsan's owner tags, kept as libbase's own closer keeps them.
    static void Tag(int fd, void* oldOwner, void* newOwner) {
        android::base::DefaultCloser::Tag(fd, oldOwner, newOwner);
    }
    static void Close(int fd, void* owner) {
        RunDescriptorClosing closing(fd);
        android::base::DefaultCloser::Close(fd, owner);
    }
#else
    static void Close(int fd) {
        RunDescriptorClosing closing(fd);
        android::base::DefaultCloser::Close(fd);
    }
#endif
};
using unique_fd = android::base::unique_fd_impl<RunDescriptorCloser>;

struct DirCloser {
    void operator()(DIR* dir) const {
        int savedErrno = errno;
        ::closedir(dir);
        errno = savedErrno;
    }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// Turns a directory descriptor into a stream. The descriptor is owned by the stream on success
// and closed on failure, so it is closed in all cases; errno tells why it failed. A descriptor
// has one owner at a time (Android's fdsan aborts on a second): it leaves its unique_fd before
// the stream takes it, as libbase's Fdopendir does.
template <typename Closer>
inline UniqueDir directoryStreamOf(android::base::unique_fd_impl<Closer> fd) {
    const int raw = fd.release();
    DIR* dir = ::fdopendir(raw);
    if (dir == nullptr) {
        const int savedErrno = errno;
        ::close(raw);
        errno = savedErrno;
    }
    return UniqueDir(dir);
}

}  // namespace bandrec

#endif  // BANDREC_FS_UNIQUE_FD_H
