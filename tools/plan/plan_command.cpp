#include "plan/plan_command.h"

namespace bandrec::tools {

bool applyPlanOutput(int id, const struct option* options, PlanOutput* output, bool* handled,
                     std::string* error) {
    static const struct {
        int id;
        PlanOutput output;
    } kOutputs[] = {
            {kOptList, PlanOutput::kList},
            {kOptLog, PlanOutput::kLog},
            {kOptJson, PlanOutput::kJson},
    };
    *handled = false;
    for (const auto& given : kOutputs) {
        if (id != given.id) continue;
        *handled = true;
        for (const auto& chosen : kOutputs) {
            if (chosen.output != *output || chosen.output == given.output) continue;
            *error = optionName(options, chosen.id) + " and " + optionName(options, id) +
                     " exclude each other";
            return false;
        }
        *output = given.output;
    }
    return true;
}

bool parsePlanCommand(const std::vector<std::string>& args, PlanCommand* command,
                      std::string* error) {
    static const struct option kOptions[] = {
            kListOption,     kLogOption,   kJsonOption,
            kLogLevelOption, kForceOption, {nullptr, 0, nullptr, 0},
    };
    std::vector<std::string> operands;
    auto apply = [&](int id, const char* value) {
        bool handled;
        if (!applyPlanOutput(id, kOptions, &command->output, &handled, error)) return false;
        if (handled) return true;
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
