#include "recycle/terminal_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace bandrec::tools {

void TerminalRelay::start(std::unique_ptr<ProgressLine> progress) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mProgress = std::move(progress);
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
        const int terminal = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (terminal < 0 || dup2(ends[1], STDERR_FILENO) < 0) {
            if (terminal >= 0) close(terminal);
            close(ends[0]);
            close(ends[1]);
        } else {
            close(ends[1]);
            mReadFd = ends[0];
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mTerminalFd = terminal;
            }
            // The signals are the main thread's, which the run reads them on.
            sigset_t all, previous;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &previous);
            mThread = std::thread(&TerminalRelay::relay, this);
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
    }
    std::lock_guard<std::mutex> lock(mMutex);
    drawLocked();
}

void TerminalRelay::removed(const std::string& path, int64_t tenthM, bool isFolder) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mProgress) mProgress->removed(path, tenthM, isFolder);
    drawLocked();
}

void TerminalRelay::erase() {
    std::lock_guard<std::mutex> lock(mMutex);
    eraseLocked();
}

void TerminalRelay::finish() {
    if (mReadFd < 0) return;
    fflush(stderr);
    int terminal;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        terminal = mTerminalFd;
    }
    dup2(terminal, STDERR_FILENO);  // closes the pipe's last writing end: the relay ends
    mThread.join();
    close(mReadFd);
    mReadFd = -1;
    std::lock_guard<std::mutex> lock(mMutex);
    mTerminalFd = STDERR_FILENO;
    close(terminal);
}

size_t TerminalRelay::terminalWidth() const {
    struct winsize size;
    if (ioctl(mTerminalFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
    return 79;
}

// A terminal that went away loses the line, never the run.
void TerminalRelay::writeTerminal(const char* data, size_t size) const {
    while (size > 0) {
        const ssize_t written = write(mTerminalFd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void TerminalRelay::eraseLocked() {
    if (!mShown) return;
    writeTerminal("\r\033[K", 4);
    mShown = false;
}

// Rewrites the line when what it says has changed or something else was printed over it; never
// in the middle of a record's line.
void TerminalRelay::drawLocked() {
    if (!mProgress || !mAtLineStart) return;
    const std::string text = mProgress->text(terminalWidth());
    if (mShown && text == mText) return;
    const std::string drawn = "\r\033[K" + text;
    writeTerminal(drawn.data(), drawn.size());
    mText = text;
    mShown = true;
}

void TerminalRelay::relay() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(mReadFd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(mMutex);
        eraseLocked();
        writeTerminal(buffer, static_cast<size_t>(n));
        mAtLineStart = buffer[n - 1] == '\n';
        drawLocked();
    }
}

}  // namespace bandrec::tools
