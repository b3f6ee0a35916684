// bandrec-check's command line.
#ifndef BANDREC_TOOLS_CHECK_CHECK_COMMAND_H
#define BANDREC_TOOLS_CHECK_CHECK_COMMAND_H

#include <string>
#include <vector>

#include "common/command_line.h"

namespace bandrec::tools {

struct CheckCommand {
    CommandAction action = CommandAction::kRun;
    bool json = false;
    bool hasRecycleSize = false;
    int recycleSize = 0;
    std::string root;
};

// Parses bandrec-check's arguments (without the program name). A usage error answers false with
// a one-line message in *error.
bool parseCheckCommand(const std::vector<std::string>& args, CheckCommand* command,
                       std::string* error);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_CHECK_COMMAND_H
