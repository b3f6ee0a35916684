#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bandrec::test {

std::string runInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "child failed: pipe";
    pid_t child = fork();
    if (child < 0) return "child failed: fork";
    if (child == 0) {
        close(fds[0]);
        std::string out = body();
        for (size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) _exit(2);
            done += static_cast<size_t>(n);
        }
        // No destructors, no atexit handlers: they belong to the parent's test.
        _exit(0);
    }
    // The parent must close its own copy of the write end, or the read loop below would never see
    // end of file.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, n);
    close(fds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed: status " + std::to_string(status) + "\n" + out;
    }
    return out;
}

std::string runUnprivileged(const std::function<std::string()>& body) {
    return runInChild([&]() -> std::string {
        // The group goes first: once setuid has given up root, setgid would no longer be
        // permitted.
        if (geteuid() == 0 && (setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0)) {
            return "cannot drop root";
        }
        return body();
    });
}

LockingChild::LockingChild(const std::string& path, int operation, int seconds) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    mChild = fork();
    if (mChild == 0) {
        close(fds[0]);
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const char held = fd >= 0 && flock(fd, operation) == 0 ? 'y' : 'n';
        (void)!write(fds[1], &held, 1);
        // Not sleep(3), which the test programs fake.
        (void)poll(nullptr, 0, seconds * 1000);
        _exit(0);
    }
    close(fds[1]);
    char held = 'n';
    if (mChild > 0 && read(fds[0], &held, 1) == 1) mHolds = held == 'y';
    close(fds[0]);
}

LockingChild::~LockingChild() {
    if (mChild <= 0) return;
    kill(mChild, SIGKILL);
    int status;
    waitpid(mChild, &status, 0);
}

}  // namespace bandrec::test
