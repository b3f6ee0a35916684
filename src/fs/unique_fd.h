// Owning handles for descriptors and directory streams.
#ifndef BANDREC_FS_UNIQUE_FD_H
#define BANDREC_FS_UNIQUE_FD_H

#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <memory>

namespace bandrec {

// Owns one file descriptor and closes it when it goes out of scope.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : mFd(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : mFd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const { return mFd; }
    bool ok() const { return mFd >= 0; }
    bool operator!() const = delete;

    [[nodiscard]] int release() {
        int fd = mFd;
        mFd = -1;
        return fd;
    }

    // Closes the held descriptor, leaving errno as it was so that a caller can still report it.
    void reset(int fd = -1) {
        if (mFd >= 0) {
            int savedErrno = errno;
            ::close(mFd);
            errno = savedErrno;
        }
        mFd = fd;
    }

  private:
    int mFd = -1;
};

struct DirCloser {
    void operator()(DIR* dir) const {
        int savedErrno = errno;
        ::closedir(dir);
        errno = savedErrno;
    }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// Turns a directory descriptor into a stream. The descriptor is owned by the stream on success
// and closed on failure, so it is closed in all cases.
inline UniqueDir fdopendir(UniqueFd&& fd) {
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return UniqueDir();
    (void)fd.release();
    return UniqueDir(dir);
}

}  // namespace bandrec

#endif  // BANDREC_FS_UNIQUE_FD_H
