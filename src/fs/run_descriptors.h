// The descriptors a run holds, known to the whole process, so that a child forked in the middle
// of a run closes its copies of them before it goes on. flock belongs to the open file
// description, which a child's copy of the root's descriptor keeps alive: a child that kept it
// would hold the root's lock for as long as it lives, and its own call would wait for itself.
#ifndef BANDREC_FS_RUN_DESCRIPTORS_H
#define BANDREC_FS_RUN_DESCRIPTORS_H

#include <errno.h>

namespace bandrec {

// The most descriptors one run holds at once. Paths of at most 255 characters nest at most 128
// folders, and a run holds the chain of folders to its last target, one walk of open folders
// and an index file: far fewer.
inline constexpr int kMaxRunDescriptors = 1024;

// While one lives, the descriptors that the calling thread opens through openRunDescriptor are a
// run's: a child forked meanwhile, by any thread, closes its copies of them in its fork handler.
// One at a time, as runs are (under the run mutex). Its end forgets them, all closed by then.
class RunDescriptorScope {
  public:
    RunDescriptorScope();
    ~RunDescriptorScope();
    RunDescriptorScope(const RunDescriptorScope&) = delete;
    RunDescriptorScope& operator=(const RunDescriptorScope&) = delete;
};

// Whether the calling thread is inside a RunDescriptorScope.
bool isRunDescriptorThread();
// How many forks have begun or ended so far; odd while one is under way.
unsigned runDescriptorForks();
// Records `fd`, opened after runDescriptorForks() answered `forks`, as the run's. Answers 0; or
// closes it and answers -EAGAIN when a fork has come since (the child may hold a copy that was
// never recorded) or -EMFILE when the run holds kMaxRunDescriptors already.
int recordRunDescriptor(int fd, unsigned forks);

// Runs `open`, which answers a new descriptor or -errno, and on a run's thread records what it
// opened as the run's. A descriptor that a fork of another thread may have copied before it was
// recorded is closed and opened anew, so that no child holds a copy of it unrecorded (of the
// root's, whose description the run locks next). Answers the descriptor or -errno.
template <typename Open>
int openRunDescriptor(Open&& open) {
    if (!isRunDescriptorThread()) return open();
    for (;;) {
        const unsigned forks = runDescriptorForks();
        const int fd = open();
        if (fd < 0) return fd;
        const int rc = recordRunDescriptor(fd, forks);
        if (rc != -EAGAIN) return rc < 0 ? rc : fd;
    }
}

// Held while a descriptor is closed: a run's descriptor is forgotten and closed as one step that
// no fork comes between, so that a child never holds a copy the parent has forgotten.
class RunDescriptorClosing {
  public:
    explicit RunDescriptorClosing(int fd);
    ~RunDescriptorClosing();
    RunDescriptorClosing(const RunDescriptorClosing&) = delete;
    RunDescriptorClosing& operator=(const RunDescriptorClosing&) = delete;

  private:
    bool mHeld;  // the registry is held: a run's descriptors are recorded
};

}  // namespace bandrec

#endif  // BANDREC_FS_RUN_DESCRIPTORS_H
