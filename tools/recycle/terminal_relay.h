// The progress line of bandrec-recycle on its terminal, and the relay that passes the log on to
// that terminal around the line.
#ifndef BANDREC_TOOLS_RECYCLE_TERMINAL_RELAY_H
#define BANDREC_TOOLS_RECYCLE_TERMINAL_RELAY_H

#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "recycle/progress_line.h"

namespace bandrec::tools {

// While the progress line shows, stderr is a pipe and a thread of the relay passes what the log
// writes there on to the terminal: it takes the line away before each piece and draws it again
// after a record's last line, so that a record never lands on the line. Every write to the
// terminal, and every change of what the line shows, holds the relay's mutex.
class TerminalRelay {
  public:
    TerminalRelay() = default;
    TerminalRelay(const TerminalRelay&) = delete;
    TerminalRelay& operator=(const TerminalRelay&) = delete;
    ~TerminalRelay() { finish(); }

    // Shows `progress` on stderr's terminal and starts the relay. On failure stderr stays the
    // terminal and the line is drawn all the same.
    void start(std::unique_ptr<ProgressLine> progress);

    // One file, link or folder the run removed, on the run's thread: the line's figures change
    // and it is drawn again.
    void removed(const std::string& path, int64_t tenthM, bool isFolder);

    // Takes the line away, if it shows.
    void erase();

    // Gives stderr back to the terminal once all the log wrote has reached it; the line stays
    // until erase().
    void finish();

  private:
    size_t terminalWidth() const;
    void writeTerminal(const char* data, size_t size) const;
    void eraseLocked();
    void drawLocked();
    void relay();

    std::mutex mMutex;
    int mTerminalFd = STDERR_FILENO;          // or, while relaying, the terminal stderr was
    std::unique_ptr<ProgressLine> mProgress;  // what the line counts; null while none shows
    bool mShown = false;                      // the line is on the terminal
    bool mAtLineStart = true;                 // the last byte relayed ended a line
    std::string mText;                        // what the line shows now
    int mReadFd = -1;                         // the pipe's reading end while relaying
    std::thread mThread;
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_RECYCLE_TERMINAL_RELAY_H
