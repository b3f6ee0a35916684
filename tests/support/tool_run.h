// Runs a built tool as a user would, in a child process, and collects what it printed.
#ifndef BANDREC_TESTS_SUPPORT_TOOL_RUN_H
#define BANDREC_TESTS_SUPPORT_TOOL_RUN_H

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

namespace bandrec::test {

struct ToolRun {
    int exitCode = -1;  // -1 when the tool did not exit normally
    std::string out;
    std::string err;
    double secondsAfterSignal = -1;  // from ToolOptions::signal sent to the tool's end

    std::vector<std::string> errLines() const;
};

struct ToolOptions {
    std::vector<std::pair<std::string, std::string>> env;   // set on top of the test's
    std::vector<std::string> unset = {"ANDROID_LOG_TAGS"};  // removed from the test's
    std::string stdoutPath;         // stdout goes to this file (e.g. /dev/full), not to run.out
    bool stderrOnTerminal = false;  // stderr is a pseudo-terminal; run.err is what it received
    bool hostProgram = false;       // a program of the build machine: never under the emulator
    size_t stackBytes = 0;          // the tool's stack limit (RLIMIT_STACK); 0 keeps the test's
    int signal = 0;                 // sent to the tool `signalAfterMillis` after its start
    int signalAfterMillis = 0;
};

// Runs `program` with `args` in the test's environment, without the variables named in `unset`
// and with `env` set on top. Waits for it to end.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {},
                const std::vector<std::string>& unset = {"ANDROID_LOG_TAGS"});
ToolRun runToolWith(const std::string& program, const std::vector<std::string>& args,
                    const ToolOptions& options);

// Whether this machine can give a test a pseudo-terminal (a chroot without /dev/pts cannot).
bool pseudoTerminalAvailable();

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_TOOL_RUN_H
