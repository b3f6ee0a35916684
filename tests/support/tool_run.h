// Runs a built tool as a user would, in a child process, and collects what it printed.
#ifndef BANDREC_TESTS_SUPPORT_TOOL_RUN_H
#define BANDREC_TESTS_SUPPORT_TOOL_RUN_H

#include <string>
#include <utility>
#include <vector>

namespace bandrec::test {

struct ToolRun {
    int exitCode = -1;  // -1 when the tool did not exit normally
    std::string out;
    std::string err;

    std::vector<std::string> errLines() const;
};

// Runs `program` with `args` in the test's environment, without the variables named in `unset`
// and with `env` set on top. Waits for it to end.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {},
                const std::vector<std::string>& unset = {"ANDROID_LOG_TAGS"});

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_TOOL_RUN_H
