/*
 * Turns the argument list into a RecycleCommand in two stages: options are applied one by one as
 * they are read, then the rules that span several arguments are checked. Fields may already be set
 * when an error is returned.
 */
#include "recycle/recycle_command.h"

namespace bandrec::tools {
namespace {

// The letter is also the long option's id, so -d and --dry-run reach the same case below.
enum OptionId { kOptDryRun = 'd' };

}  // namespace

bool parseRecycleCommand(const std::vector<std::string>& args, RecycleCommand* command,
                         std::string* error) {
    static const struct option kOptions[] = {
            kListOption,
            kLogOption,
            kJsonOption,
            kLogLevelOption,
            kForceOption,
            {"dry-run", no_argument, nullptr, kOptDryRun},
            {nullptr, 0, nullptr, 0},
    };
    std::vector<std::string> operands;
    int planOutputOption = 0;  // the last output option given, for the message
    auto apply = [&](int id, const char* value) {
        bool handled;
        if (!applyPlanOutput(id, kOptions, &command->planOutput, &handled, error)) return false;
        if (handled) {
            planOutputOption = id;
            return true;
        }
        switch (id) {
            case kOptLogLevel:
                return parseLogLevel(value, &command->logTags, error);
            case kOptForce:
                command->force = true;
                return true;
            case kOptDryRun:
                command->dryRun = true;
                return true;
        }
        return true;
    };
    if (!readOptions(args, kOptions, "d", apply, &command->action, &operands, error)) return false;
    // Help and version need no operands, so "--help" alone passes.
    if (command->action != CommandAction::kRun) return true;
    // Checked after all options are read, so that --json may come before --dry-run.
    if (planOutputOption != 0 && !command->dryRun) {
        *error = optionName(kOptions, planOutputOption) + " shows a plan: it needs --dry-run";
        return false;
    }
    return parseRootAndSize(operands, &command->root, &command->recycleSize, error);
}

}  // namespace bandrec::tools
