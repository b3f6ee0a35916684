/*
 * Runs a test body in a forked child and carries the text it returns back to the parent through a
 * pipe. The unprivileged form wraps the body in a step that drops root inside that child, so the
 * parent keeps its own ids.
 */
#include "support/child_process.h"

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

}  // namespace bandrec::test
