// bandrec-plan's command line, and the plan's output options that bandrec-recycle -d takes too.
#ifndef BANDREC_TOOLS_PLAN_PLAN_COMMAND_H
#define BANDREC_TOOLS_PLAN_PLAN_COMMAND_H

#include <string>
#include <vector>

#include "common/command_line.h"

namespace bandrec::tools {

// How a plan is shown: the table, or --list, --log or --json.
enum class PlanOutput { kTable, kList, kLog, kJson };

// The ids of the plan's output options, numbered from kFirstToolOption; a tool that takes them
// numbers its own from kFirstAfterPlanOption.
enum PlanOptionId { kOptList = kFirstToolOption, kOptLog, kOptJson, kFirstAfterPlanOption };

inline constexpr struct option kListOption = {"list", no_argument, nullptr, kOptList};
inline constexpr struct option kLogOption = {"log", no_argument, nullptr, kOptLog};
inline constexpr struct option kJsonOption = {"json", no_argument, nullptr, kOptJson};

// Applies the output option `id` (of `options`, for the message) to *output: true when `id` is
// one, setting *handled; false with a one-line message in *error when another one was given.
bool applyPlanOutput(int id, const struct option* options, PlanOutput* output, bool* handled,
                     std::string* error);

struct PlanCommand {
    CommandAction action = CommandAction::kRun;
    PlanOutput output = PlanOutput::kTable;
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
