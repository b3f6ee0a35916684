#include "common/command_line.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace bandrec::tools {
namespace {

bool isDigits(const std::string& text, size_t from) {
    if (from >= text.size()) return false;
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// "-5" is a negative number, not an option.
bool isNegativeNumber(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && isDigits(arg, 1);
}

bool isOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && !isNegativeNumber(arg);
}

// Splits "--name=value" into its parts; answers false for an argument without "=".
bool splitInlineValue(const std::string& arg, std::string* name, std::string* value) {
    size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") != 0 || equals == std::string::npos) return false;
    *name = arg.substr(0, equals);
    *value = arg.substr(equals + 1);
    return true;
}

// Walks options and operands alike for both tools. `takesValue` names the options that take a
// value; `apply` receives each option with its value and answers false with *error set.
template <typename TakesValue, typename Apply>
bool walkArguments(const std::vector<std::string>& args, std::vector<std::string>* operands,
                   TakesValue takesValue, Apply apply, std::string* error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !isOption(arg)) {
            operands->push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool hasValue = splitInlineValue(arg, &name, &value);
        if (takesValue(name)) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    *error = "option " + name + " needs a value";
                    return false;
                }
                value = args[++i];
            }
        } else if (hasValue) {
            *error = "option " + name + " takes no value";
            return false;
        }
        if (!apply(name, value)) return false;
    }
    return true;
}

}  // namespace

bool parseWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t* value,
                      std::string* reason) {
    size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (!isDigits(text, digits)) {
        *reason = "is not a whole number";
        return false;
    }
    errno = 0;
    long long parsed = strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed < min || parsed > max) {
        *reason = "is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
        return false;
    }
    *value = parsed;
    return true;
}

// --log-level's value as the ANDROID_LOG_TAGS filter it stands for.
static bool parseLogLevel(const std::string& value, std::string* logTags, std::string* error) {
    static const struct {
        const char* level;
        const char* tags;
    } kLevels[] = {{"debug", "*:D"}, {"info", "*:I"}, {"error", "*:E"}};
    for (const auto& level : kLevels) {
        if (value == level.level) {
            *logTags = level.tags;
            return true;
        }
    }
    *error = "log level '" + value + "' is not one of debug, info, error";
    return false;
}

// The two operands of both recycle tools: LOG_ROOT and a recycle size that fits an int.
static bool parseRootAndSize(const std::vector<std::string>& operands, std::string* root,
                             int* recycleSize, std::string* error) {
    if (operands.empty()) {
        *error = "missing LOG_ROOT and RECYCLE_SIZE_M";
        return false;
    }
    if (operands.size() == 1) {
        *error = "missing RECYCLE_SIZE_M after LOG_ROOT";
        return false;
    }
    if (operands.size() > 2) {
        *error = "unexpected argument '" + operands[2] + "' after RECYCLE_SIZE_M";
        return false;
    }
    int64_t size;
    std::string reason;
    if (!parseWholeNumber(operands[1], INT_MIN, INT_MAX, &size, &reason)) {
        *error = "recycle size '" + operands[1] + "' " + reason;
        return false;
    }
    *root = operands[0];
    *recycleSize = static_cast<int>(size);
    return true;
}

bool parseRecycleCommand(const std::vector<std::string>& args, RecycleCommand* command,
                         std::string* error) {
    std::vector<std::string> operands;
    auto takesValue = [](const std::string& name) { return name == "--log-level"; };
    auto apply = [&](const std::string& name, const std::string& value) {
        if (name == "--help" || name == "-h") {
            command->action = RecycleCommand::kHelp;
        } else if (name == "--version") {
            if (command->action != RecycleCommand::kHelp)
                command->action = RecycleCommand::kVersion;
        } else if (name == "--log-level") {
            return parseLogLevel(value, &command->logTags, error);
        } else if (name == "--force") {
            command->force = true;
        } else {
            *error = "unknown option '" + name + "'";
            return false;
        }
        return true;
    };
    if (!walkArguments(args, &operands, takesValue, apply, error)) return false;
    if (command->action != RecycleCommand::kRun) return true;

    return parseRootAndSize(operands, &command->root, &command->recycleSize, error);
}

bool checkLogRoot(const std::string& root, std::string* error) {
    struct stat st;
    if (stat(root.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            *error = "log root '" + root + "' does not exist";
        } else {
            *error = "cannot reach log root '" + root + "': " + strerror(errno);
        }
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = "log root '" + root + "' is not a folder";
        return false;
    }
    return true;
}

bool parsePlanCommand(const std::vector<std::string>& args, PlanCommand* command,
                      std::string* error) {
    std::vector<std::string> operands;
    auto takesValue = [](const std::string& name) { return name == "--log-level"; };
    auto apply = [&](const std::string& name, const std::string& value) {
        static const struct {
            const char* name;
            PlanCommand::Output output;
        } kOutputs[] = {{"--list", PlanCommand::kList},
                        {"--log", PlanCommand::kLog},
                        {"--json", PlanCommand::kJson}};
        for (const auto& output : kOutputs) {
            if (name != output.name) continue;
            for (const auto& chosen : kOutputs) {
                if (chosen.output != command->output || chosen.output == output.output) continue;
                *error = std::string(chosen.name) + " and " + name + " exclude each other";
                return false;
            }
            command->output = output.output;
            return true;
        }
        if (name == "--help" || name == "-h") {
            command->help = true;
        } else if (name == "--version") {
            command->version = true;
        } else if (name == "--log-level") {
            return parseLogLevel(value, &command->logTags, error);
        } else if (name == "--force") {
            command->force = true;
        } else {
            *error = "unknown option '" + name + "'";
            return false;
        }
        return true;
    };
    if (!walkArguments(args, &operands, takesValue, apply, error)) return false;
    if (command->help || command->version) return true;
    return parseRootAndSize(operands, &command->root, &command->recycleSize, error);
}

bool parseSampleCommand(const std::vector<std::string>& args, SampleCommand* command,
                        std::string* error) {
    std::vector<std::string> operands;
    auto takesValue = [](const std::string& name) {
        return name == "--folders" || name == "--files" || name == "--file-size" ||
               name == "--seed" || name == "--live";
    };
    auto apply = [&](const std::string& name, const std::string& value) {
        if (name == "--help" || name == "-h") {
            command->help = true;
            return true;
        }
        if (name == "--version") {
            command->version = true;
            return true;
        }
        static const struct {
            const char* name;
            int64_t min;
            int64_t max;
        } kNumbers[] = {
                {"--folders", kMinFolders, kMaxFolders},
                {"--files", kMinFilesPerFolder, kMaxFilesPerFolder},
                {"--file-size", 0, kMaxFileBytes},
                {"--seed", 0, INT64_MAX},
                {"--live", 1, kMaxLiveSeconds},
        };
        for (const auto& number : kNumbers) {
            if (name != number.name) continue;
            int64_t parsed;
            std::string reason;
            if (!parseWholeNumber(value, number.min, number.max, &parsed, &reason)) {
                *error = name + " '" + value + "' " + reason;
                return false;
            }
            if (name == "--folders") command->folders = static_cast<int>(parsed);
            if (name == "--files") command->filesPerFolder = static_cast<int>(parsed);
            if (name == "--file-size") command->fileBytes = parsed;
            if (name == "--seed") command->seed = static_cast<uint64_t>(parsed);
            if (name == "--live") command->liveSeconds = static_cast<int>(parsed);
            return true;
        }
        *error = "unknown option '" + name + "'";
        return false;
    };
    if (!walkArguments(args, &operands, takesValue, apply, error)) return false;
    if (command->help || command->version) return true;
    if (operands.empty()) {
        *error = "missing DIR";
        return false;
    }
    if (operands.size() > 1) {
        *error = "unexpected argument '" + operands[1] + "' after DIR";
        return false;
    }
    command->dir = operands[0];
    return true;
}

bool parseCheckCommand(const std::vector<std::string>& args, CheckCommand* command,
                       std::string* error) {
    std::vector<std::string> operands;
    auto takesValue = [](const std::string& name) { return name == "--recycle-size"; };
    auto apply = [&](const std::string& name, const std::string& value) {
        if (name == "--help" || name == "-h") {
            command->action = CheckCommand::kHelp;
        } else if (name == "--version") {
            if (command->action != CheckCommand::kHelp) command->action = CheckCommand::kVersion;
        } else if (name == "--json") {
            command->json = true;
        } else if (name == "--recycle-size") {
            int64_t size;
            std::string reason;
            if (!parseWholeNumber(value, INT_MIN, INT_MAX, &size, &reason)) {
                *error = "recycle size '" + value + "' " + reason;
                return false;
            }
            command->hasRecycleSize = true;
            command->recycleSize = static_cast<int>(size);
        } else {
            *error = "unknown option '" + name + "'";
            return false;
        }
        return true;
    };
    if (!walkArguments(args, &operands, takesValue, apply, error)) return false;
    if (command->action != CheckCommand::kCheck) return true;
    if (operands.empty()) {
        *error = "missing LOG_ROOT";
        return false;
    }
    if (operands.size() > 1) {
        *error = "unexpected argument '" + operands[1] + "' after LOG_ROOT";
        return false;
    }
    command->root = operands[0];
    return true;
}

}  // namespace bandrec::tools
