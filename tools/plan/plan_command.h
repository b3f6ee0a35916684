// bandrec-plan's command line.
#ifndef BANDREC_TOOLS_PLAN_PLAN_COMMAND_H
#define BANDREC_TOOLS_PLAN_PLAN_COMMAND_H

#include <string>
#include <vector>

#include "common/command_line.h"

namespace bandrec::tools {

struct PlanCommand {
    enum Output { kTable, kList, kLog, kJson };
    CommandAction action = CommandAction::kRun;
    Output output = kTable;
    std::string root;
    int recycleSize = 0;
    std::string logTags;  // as RecycleCommand's, for the records that --log prints
    bool force = false;
};

// Parses bandrec-plan's arguments (without the program name). A usage error answers false with
// a one-line message in *error.
bool parsePlanCommand(const std::vector<std::string>& args, PlanCommand* command,
                      std::string* error);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_PLAN_PLAN_COMMAND_H
