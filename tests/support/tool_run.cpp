#include "support/tool_run.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_log_root.h"

namespace bandrec::test {
namespace {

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

std::vector<std::string> ToolRun::errLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env,
                const std::vector<std::string>& unset) {
    const std::string outPath = tempFile();
    const std::string errPath = tempFile();
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> hostEnv = env;
    // In a cross build the tool runs under the same emulator as the tests. The emulator itself
    // is a host program: what is preloaded goes to the tool only.
    for (const std::string& part : emulatorCommand()) argv.push_back(part);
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
    for (std::string& arg : argv) pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);

    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) {
            _exit(127);
        }
        for (const std::string& name : unset) unsetenv(name.c_str());
        for (const auto& [name, value] : hostEnv) setenv(name.c_str(), value.c_str(), 1);
        execvp(argv[0].c_str(), pointers.data());
        _exit(127);
    }
    ToolRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.out = readAndRemove(outPath);
    run.err = readAndRemove(errPath);
    return run;
}

}  // namespace bandrec::test
