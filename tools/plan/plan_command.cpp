#include "plan/plan_command.h"

namespace bandrec::tools {
namespace {

enum OptionId { kOptList = kFirstToolOption, kOptLog, kOptJson };

}  // namespace

bool parsePlanCommand(const std::vector<std::string>& args, PlanCommand* command,
                      std::string* error) {
    static const struct option kOptions[] = {
            {"list", no_argument, nullptr, kOptList},
            {"log", no_argument, nullptr, kOptLog},
            {"json", no_argument, nullptr, kOptJson},
            kLogLevelOption,
            kForceOption,
            {nullptr, 0, nullptr, 0},
    };
    static const struct {
        int id;
        PlanCommand::Output output;
    } kOutputs[] = {
            {kOptList, PlanCommand::kList},
            {kOptLog, PlanCommand::kLog},
            {kOptJson, PlanCommand::kJson},
    };
    std::vector<std::string> operands;
    auto apply = [&](int id, const char* value) {
        for (const auto& output : kOutputs) {
            if (id != output.id) continue;
            for (const auto& chosen : kOutputs) {
                if (chosen.output != command->output || chosen.output == output.output) continue;
                *error = optionName(kOptions, chosen.id) + " and " + optionName(kOptions, id) +
                         " exclude each other";
                return false;
            }
            command->output = output.output;
            return true;
        }
        switch (id) {
            case kOptLogLevel:
                return parseLogLevel(value, &command->logTags, error);
            case kOptForce:
                command->force = true;
                return true;
        }
        return true;
    };
    if (!readOptions(args, kOptions, "", apply, &command->action, &operands, error)) return false;
    if (command->action != CommandAction::kRun) return true;
    return parseRootAndSize(operands, &command->root, &command->recycleSize, error);
}

}  // namespace bandrec::tools
