#include "sample/sample_command.h"

namespace bandrec::tools {
namespace {

enum OptionId { kOptFolders = kFirstToolOption, kOptFiles, kOptFileSize, kOptSeed, kOptLive };

}  // namespace

bool parseSampleCommand(const std::vector<std::string>& args, SampleCommand* command,
                        std::string* error) {
    static const struct option kOptions[] = {
            {"folders", required_argument, nullptr, kOptFolders},
            {"files", required_argument, nullptr, kOptFiles},
            {"file-size", required_argument, nullptr, kOptFileSize},
            {"seed", required_argument, nullptr, kOptSeed},
            {"live", required_argument, nullptr, kOptLive},
            {nullptr, 0, nullptr, 0},
    };
    static const struct {
        int id;
        int64_t min;
        int64_t max;
    } kNumbers[] = {
            {kOptFolders, kMinFolders, kMaxFolders},
            {kOptFiles, kMinFilesPerFolder, kMaxFilesPerFolder},
            {kOptFileSize, 0, kMaxFileBytes},
            {kOptSeed, 0, INT64_MAX},
            {kOptLive, 1, kMaxLiveSeconds},
    };
    std::vector<std::string> operands;
    auto apply = [&](int id, const char* value) {
        for (const auto& number : kNumbers) {
            if (id != number.id) continue;
            int64_t parsed;
            std::string reason;
            if (!parseWholeNumber(value, number.min, number.max, &parsed, &reason)) {
                *error = optionName(kOptions, id) + " '" + value + "' " + reason;
                return false;
            }
            if (id == kOptFolders) command->folders = static_cast<int>(parsed);
            if (id == kOptFiles) command->filesPerFolder = static_cast<int>(parsed);
            if (id == kOptFileSize) command->fileBytes = parsed;
            if (id == kOptSeed) command->seed = static_cast<uint64_t>(parsed);
            if (id == kOptLive) command->liveSeconds = static_cast<int>(parsed);
        }
        return true;
    };
    if (!readOptions(args, kOptions, "", apply, &command->action, &operands, error)) return false;
    if (command->action != CommandAction::kRun) return true;
    return parseOneOperand(operands, "DIR", &command->dir, error);
}

}  // namespace bandrec::tools
