// Test bodies that must run in a process of their own: as an unprivileged user, under lowered
// limits, in a private mount namespace. The child reports on a pipe what the parent asserts.
#ifndef BANDREC_TESTS_SUPPORT_CHILD_PROCESS_H
#define BANDREC_TESTS_SUPPORT_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>

namespace bandrec::test {

// The uid and gid an unprivileged child takes.
inline constexpr unsigned kUnprivilegedId = 65534;

// Runs `body` in a forked child and returns what it returned. A child that dies, or exits
// without having reported, yields a text beginning with "child failed".
std::string runInChild(const std::function<std::string()>& body);

// As runInChild, in a child that first gives up root (when it has it) for kUnprivilegedId.
std::string runUnprivileged(const std::function<std::string()>& body);

// Another process that holds flock(`operation`) on the folder `path`, as any process that may
// open the folder can: from its construction, which returns once the lock is held, until its
// destruction or `seconds` have passed, whichever comes first.
class LockingChild {
  public:
    LockingChild(const std::string& path, int operation, int seconds);
    ~LockingChild();
    LockingChild(const LockingChild&) = delete;
    LockingChild& operator=(const LockingChild&) = delete;

    // Whether the child took the lock.
    bool holds() const { return mHolds; }

  private:
    pid_t mChild = -1;
    bool mHolds = false;
};

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_CHILD_PROCESS_H
