#include "recycle/recycle_command.h"

namespace bandrec::tools {
namespace {

enum OptionId { kOptDryRun = 'd' };

}  // namespace

bool parseRecycleCommand(const std::vector<std::string>& args, RecycleCommand* command,
                         std::string* error) {
    static const struct option kOptions[] = {
            kLogLevelOption,
            kForceOption,
            {"dry-run", no_argument, nullptr, kOptDryRun},
            {nullptr, 0, nullptr, 0},
    };
    std::vector<std::string> operands;
    auto apply = [&](int id, const char* value) {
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
    if (command->action != CommandAction::kRun) return true;
    return parseRootAndSize(operands, &command->root, &command->recycleSize, error);
}

}  // namespace bandrec::tools
