/*
 * Turns bandrec-check's arguments into a CheckCommand, handing each option to a callback and then
 * requiring one operand, the log root.
 */
#include "check/check_command.h"

namespace bandrec::tools {
namespace {

// Numbered from kFirstToolOption, to stay clear of the ids below it.
enum OptionId { kOptJson = kFirstToolOption, kOptRecycleSize };

}  // namespace

bool parseCheckCommand(const std::vector<std::string>& args, CheckCommand* command,
                       std::string* error) {
    static const struct option kOptions[] = {
            {"json", no_argument, nullptr, kOptJson},
            {"recycle-size", required_argument, nullptr, kOptRecycleSize},
            {nullptr, 0, nullptr, 0},
    };
    std::vector<std::string> operands;
    auto apply = [&](int id, const char* value) {
        switch (id) {
            case kOptJson:
                command->json = true;
                return true;
            case kOptRecycleSize:
                // Kept apart from the value, so that a size of 0 differs from none given.
                command->hasRecycleSize = true;
                return parseRecycleSize(value, &command->recycleSize, error);
        }
        return true;
    };
    if (!readOptions(args, kOptions, "", apply, &command->action, &operands, error)) return false;
    // Help and version need no LOG_ROOT.
    if (command->action != CommandAction::kRun) return true;
    return parseOneOperand(operands, "LOG_ROOT", &command->root, error);
}

}  // namespace bandrec::tools
