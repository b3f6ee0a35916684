// bandrec-recycle's command line.
#ifndef BANDREC_TOOLS_RECYCLE_RECYCLE_COMMAND_H
#define BANDREC_TOOLS_RECYCLE_RECYCLE_COMMAND_H

#include <string>
#include <vector>

#include "common/command_line.h"
#include "plan/plan_command.h"

namespace bandrec::tools {

struct RecycleCommand {
    CommandAction action = CommandAction::kRun;
    std::string root;
    int recycleSize = 0;
    std::string logTags;  // ANDROID_LOG_TAGS that --log-level sets; empty to keep the environment's
    bool force = false;   // run on a root that its top index spells otherwise
    bool dryRun = false;  // show what bandrec-plan shows instead of removing
    PlanOutput planOutput = PlanOutput::kTable;  // how the dry run shows its plan
};

// Parses bandrec-recycle's arguments (without the program name). A usage error answers false
// with a one-line message in *error; the plan's output options go with --dry-run only.
bool parseRecycleCommand(const std::vector<std::string>& args, RecycleCommand* command,
                         std::string* error);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_RECYCLE_RECYCLE_COMMAND_H
