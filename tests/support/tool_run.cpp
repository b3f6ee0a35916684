/*
 * Starts a program in a forked child with its output redirected, waits for it and returns what it
 * printed and how it ended. Standard output, and standard error unless a terminal is asked for, go
 * to temporary files that are read and removed after the child has ended. A pseudo-terminal is
 * read while the child runs instead. Arguments and environment are prepared before the fork, so
 * that the child only has to redirect, set its environment and limits, and exec.
 */
#include "support/tool_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_log_root.h"

namespace bandrec::test {
namespace {

// A file that cannot be opened gives an empty text rather than an error.
std::string readAndRemove(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    unlink(path.c_str());
    return text.str();
}

std::string tempFile() {
    std::string pattern = tempFolderBase() + "/bandrec-out.XXXXXX";
    int fd = mkstemp(&pattern[0]);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // Only the name is kept: the child opens the file again by its path.
    close(fd);
    return pattern;
}

// The emulator of a cross build, its parts joined by "|"; empty in a native build.
std::vector<std::string> emulatorCommand() {
    std::vector<std::string> parts;
    std::istringstream in(BANDREC_TOOL_EMULATOR);
    for (std::string part; std::getline(in, part, '|');) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

// A last line without a newline counts too, and a closing newline adds no empty line: "a\nb\n" and
// "a\nb" both give two lines.
std::vector<std::string> ToolRun::errLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env,
                const std::vector<std::string>& unset) {
    ToolOptions options;
    options.env = env;
    options.unset = unset;
    return runToolWith(program, args, options);
}

ToolRun runToolWith(const std::string& program, const std::vector<std::string>& args,
                    const ToolOptions& options) {
    const std::string outPath = options.stdoutPath.empty() ? tempFile() : options.stdoutPath;
    const std::string errPath = tempFile();
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> hostEnv = options.env;
    // In a cross build the tool runs under the same emulator as the tests. The emulator itself
    // is a host program: what is preloaded goes to the tool only.
    if (!options.hostProgram) {
        for (const std::string& part : emulatorCommand()) argv.push_back(part);
    }
    // Anything in argv at this point is the emulator. Each LD_PRELOAD moves from the environment
    // into its arguments, as -E "LD_PRELOAD=VALUE", and is erased from hostEnv so that the
    // emulator does not load it itself.
    if (!argv.empty()) {
        for (auto it = hostEnv.begin(); it != hostEnv.end();) {
            if (it->first != "LD_PRELOAD") {
                ++it;
                continue;
            }
            argv.push_back("-E");
            argv.push_back(it->first + "=" + it->second);
            it = hostEnv.erase(it);
        }
    }
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // Taken only once argv is complete, since a later push_back could move the strings and leave
    // these pointers dangling.
    for (std::string& arg : argv) pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);

    // The terminal's other end, read here while the tool writes.
    int terminal = -1;
    std::string terminalPath;
    if (options.stderrOnTerminal) {
        // O_NOCTTY keeps this from becoming the test's controlling terminal, and O_CLOEXEC keeps
        // this end out of the tool.
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        terminalPath = ptsname(terminal);
    }

    // Text still buffered at the fork would exist in both processes and could be written twice.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // The child leaves through _exit on every failure, so that the test's own exit handlers do
        // not run a second time. The caller sees 127, as a shell gives for a command not found.
        if (!freopen(outPath.c_str(), "w", stdout)) _exit(127);
        if (terminal >= 0) {
            // The tool's side is opened in the child only. If the parent held it too, the read
            // loop below would never see the end.
            int fd = open(terminalPath.c_str(), O_WRONLY | O_NOCTTY);
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(127);
            close(fd);
        } else if (!freopen(errPath.c_str(), "w", stderr)) {
            _exit(127);
        }
        for (const std::string& name : options.unset) unsetenv(name.c_str());
        // Set after the removals, so a name in both lists ends up set.
        for (const auto& [name, value] : hostEnv) setenv(name.c_str(), value.c_str(), 1);
        if (options.stackBytes > 0) {
            // The main thread's stack of the program it starts is sized from this at exec.
            struct rlimit stack;
            if (getrlimit(RLIMIT_STACK, &stack) != 0) _exit(127);
            // Only the soft limit changes; a value above the hard limit makes setrlimit fail and
            // the child exit with 127.
            stack.rlim_cur = options.stackBytes;
            if (setrlimit(RLIMIT_STACK, &stack) != 0) _exit(127);
        }
        execvp(argv[0].c_str(), pointers.data());
        _exit(127);
    }
    ToolRun run;
    std::chrono::steady_clock::time_point signalled;
    if (child > 0 && options.signal != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.signalAfterMillis));
        // The child has not been waited for yet, so its pid cannot have passed to another process
        // even if it has already ended.
        kill(child, options.signal);
        signalled = std::chrono::steady_clock::now();
    }
    // Read before waitpid: a tool that fills the terminal's buffer blocks until someone reads, and
    // would never end.
    if (terminal >= 0) {
        // Until every holder of the terminal's side has closed it (EIO).
        char buffer[4096];
        for (;;) {
            ssize_t got = read(terminal, buffer, sizeof(buffer));
            if (got > 0) {
                run.err.append(buffer, static_cast<size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        close(terminal);
    }
    int status = 0;
    // A tool ended by a signal, or a fork that failed, leaves exitCode at -1.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    if (child > 0 && options.signal != 0) {
        run.secondsAfterSignal =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    }
    // A file named by the caller is neither read nor removed, and run.out stays empty.
    if (options.stdoutPath.empty()) run.out = readAndRemove(outPath);
    std::string err = readAndRemove(errPath);
    if (terminal < 0) run.err = err;
    return run;
}

bool pseudoTerminalAvailable() {
    int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return false;
    // The other end's path is tested as well, because the tool has to open it by name.
    const bool usable = grantpt(terminal) == 0 && unlockpt(terminal) == 0 &&
                        access(ptsname(terminal), R_OK | W_OK) == 0;
    close(terminal);
    return usable;
}

}  // namespace bandrec::test
