#include "common/command_line.h"

#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include <charconv>
#include <functional>

#include "index/index_file.h"

namespace bandrec::tools {
namespace {

// The ids of the long options that have no short form; short forms are their own letter.
enum OptionId {
    kOptHelp = 'h',
    kOptDryRun = 'd',
    kOptVersion = 1000,
    kOptLogLevel,
    kOptForce,
    kOptList,
    kOptLog,
    kOptJson,
    kOptRecycleSize,
    kOptFolders,
    kOptFiles,
    kOptFileSize,
    kOptSeed,
    kOptLive,
};

// The option `id` as the user spells it, "--name" or "-x".
std::string optionName(const struct option* options, int id) {
    for (const struct option* o = options; o->name != nullptr; ++o) {
        if (o->val == id) return std::string("--") + o->name;
    }
    return std::string("-") + static_cast<char>(id);
}

// Reads the options of `args` (without the program name) with getopt_long, in any order among
// the operands, up to a "--"; hands each to `apply` with its value (nullptr when it takes none)
// and leaves the operands in *operands. Every tool answers a usage error in the same words.
bool readOptions(const std::vector<std::string>& args, const struct option* options,
                 const char* shortOptions,
                 const std::function<bool(int id, const char* value)>& apply,
                 std::vector<std::string>* operands, std::string* error) {
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back("tool");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());
    // A leading ":" reports a missing value apart from an unknown option; optind 0 starts
    // getopt afresh, as each call parses a new command line.
    const std::string optstring = std::string(":") + shortOptions;
    optind = 0;
    opterr = 0;
    for (;;) {
        const int id = getopt_long(argc, argv.data(), optstring.c_str(), options, nullptr);
        if (id == -1) break;
        const char* current = argv[optind - 1];
        if (id == ':') {
            *error = "option " + optionName(options, optopt) + " needs a value";
            return false;
        }
        if (id == '?') {
            if (optopt != 0 && strchr(current, '=') != nullptr && current[1] == '-') {
                *error = "option " + optionName(options, optopt) + " takes no value";
            } else if (optopt >= '0' && optopt <= '9') {
                *error = std::string("unknown option '-") + static_cast<char>(optopt) +
                         "' (a negative number goes after --)";
            } else if (optopt != 0) {
                *error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
            } else {
                const char* equals = strchr(current, '=');
                *error = "unknown option '" +
                         (equals != nullptr ? std::string(current, equals - current)
                                            : std::string(current)) +
                         "'";
            }
            return false;
        }
        if (!apply(id, optarg)) return false;
    }
    // getopt_long moved the operands after the options, in their order.
    for (int i = optind; i < argc; ++i) operands->push_back(argv[static_cast<size_t>(i)]);
    return true;
}

// --log-level's value as the ANDROID_LOG_TAGS filter it stands for: a word or a logcat letter.
bool parseLogLevel(const std::string& value, std::string* logTags, std::string* error) {
    static const struct {
        const char* level;
        const char* tags;
    } kLevels[] = {
            {"verbose", "*:V"}, {"debug", "*:D"}, {"info", "*:I"},   {"warn", "*:W"},
            {"error", "*:E"},   {"fatal", "*:F"}, {"silent", "*:S"}, {"V", "*:V"},
            {"D", "*:D"},       {"I", "*:I"},     {"W", "*:W"},      {"E", "*:E"},
            {"F", "*:F"},       {"S", "*:S"},
    };
    for (const auto& level : kLevels) {
        if (value == level.level) {
            *logTags = level.tags;
            return true;
        }
    }
    *error = "log level '" + value +
             "' is not one of verbose, debug, info, warn, error, fatal, silent or V D I W E F S";
    return false;
}

// The two operands of both recycle tools: LOG_ROOT and a recycle size that fits an int.
bool parseRootAndSize(const std::vector<std::string>& operands, std::string* root, int* recycleSize,
                      std::string* error) {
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

// The one operand of a tool that takes one, named `name`.
bool parseOneOperand(const std::vector<std::string>& operands, const char* name,
                     std::string* operand, std::string* error) {
    if (operands.empty()) {
        *error = std::string("missing ") + name;
        return false;
    }
    if (operands.size() > 1) {
        *error = "unexpected argument '" + operands[1] + "' after " + name;
        return false;
    }
    *operand = operands[0];
    return true;
}

}  // namespace

bool parseWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t* value,
                      std::string* reason) {
    // from_chars takes a "-" but no "+"; a sign alone, or anything after the digits, is no
    // number.
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    const bool digitFirst = first != last && ((*first >= '0' && *first <= '9') ||
                                              (*first == '-' && first == text.data()));
    int64_t parsed = 0;
    const std::from_chars_result result =
            digitFirst ? std::from_chars(first, last, parsed) : std::from_chars_result{first, {}};
    if (!digitFirst || result.ptr != last ||
        (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
        *reason = "is not a whole number";
        return false;
    }
    if (result.ec == std::errc::result_out_of_range || parsed < min || parsed > max) {
        *reason = "is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
        return false;
    }
    *value = parsed;
    return true;
}

bool parseRecycleCommand(const std::vector<std::string>& args, RecycleCommand* command,
                         std::string* error) {
    static const struct option kOptions[] = {
            {"log-level", required_argument, nullptr, kOptLogLevel},
            {"force", no_argument, nullptr, kOptForce},
            {"dry-run", no_argument, nullptr, kOptDryRun},
            {"help", no_argument, nullptr, kOptHelp},
            {"version", no_argument, nullptr, kOptVersion},
            {nullptr, 0, nullptr, 0},
    };
    std::vector<std::string> operands;
    auto apply = [&](int id, const char* value) {
        switch (id) {
            case kOptHelp:
                command->action = RecycleCommand::kHelp;
                return true;
            case kOptVersion:
                if (command->action != RecycleCommand::kHelp)
                    command->action = RecycleCommand::kVersion;
                return true;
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
    if (!readOptions(args, kOptions, "hd", apply, &operands, error)) return false;
    if (command->action != RecycleCommand::kRun) return true;
    return parseRootAndSize(operands, &command->root, &command->recycleSize, error);
}

bool checkLogRoot(const std::string& root, std::string* error) {
    if (root.size() > kMaxIndexedFolderLength) {
        *error = "log root '" + root + "' is longer than " +
                 std::to_string(kMaxIndexedFolderLength) + " characters";
        return false;
    }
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
    // However it is spelt, as the library tells it.
    struct stat top;
    if (stat("/", &top) == 0 && top.st_dev == st.st_dev && top.st_ino == st.st_ino) {
        *error = "log root '" + root + "' is the file system's root";
        return false;
    }
    return true;
}

bool parsePlanCommand(const std::vector<std::string>& args, PlanCommand* command,
                      std::string* error) {
    static const struct option kOptions[] = {
            {"list", no_argument, nullptr, kOptList},
            {"log", no_argument, nullptr, kOptLog},
            {"json", no_argument, nullptr, kOptJson},
            {"log-level", required_argument, nullptr, kOptLogLevel},
            {"force", no_argument, nullptr, kOptForce},
            {"help", no_argument, nullptr, kOptHelp},
            {"version", no_argument, nullptr, kOptVersion},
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
            case kOptHelp:
                command->help = true;
                return true;
            case kOptVersion:
                command->version = true;
                return true;
            case kOptLogLevel:
                return parseLogLevel(value, &command->logTags, error);
            case kOptForce:
                command->force = true;
                return true;
        }
        return true;
    };
    if (!readOptions(args, kOptions, "h", apply, &operands, error)) return false;
    if (command->help || command->version) return true;
    return parseRootAndSize(operands, &command->root, &command->recycleSize, error);
}

bool parseSampleCommand(const std::vector<std::string>& args, SampleCommand* command,
                        std::string* error) {
    static const struct option kOptions[] = {
            {"folders", required_argument, nullptr, kOptFolders},
            {"files", required_argument, nullptr, kOptFiles},
            {"file-size", required_argument, nullptr, kOptFileSize},
            {"seed", required_argument, nullptr, kOptSeed},
            {"live", required_argument, nullptr, kOptLive},
            {"help", no_argument, nullptr, kOptHelp},
            {"version", no_argument, nullptr, kOptVersion},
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
        if (id == kOptHelp) {
            command->help = true;
            return true;
        }
        if (id == kOptVersion) {
            command->version = true;
            return true;
        }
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
    if (!readOptions(args, kOptions, "h", apply, &operands, error)) return false;
    if (command->help || command->version) return true;
    return parseOneOperand(operands, "DIR", &command->dir, error);
}

bool parseCheckCommand(const std::vector<std::string>& args, CheckCommand* command,
                       std::string* error) {
    static const struct option kOptions[] = {
            {"json", no_argument, nullptr, kOptJson},
            {"recycle-size", required_argument, nullptr, kOptRecycleSize},
            {"help", no_argument, nullptr, kOptHelp},
            {"version", no_argument, nullptr, kOptVersion},
            {nullptr, 0, nullptr, 0},
    };
    std::vector<std::string> operands;
    auto apply = [&](int id, const char* value) {
        switch (id) {
            case kOptHelp:
                command->action = CheckCommand::kHelp;
                return true;
            case kOptVersion:
                if (command->action != CheckCommand::kHelp)
                    command->action = CheckCommand::kVersion;
                return true;
            case kOptJson:
                command->json = true;
                return true;
            case kOptRecycleSize: {
                int64_t size;
                std::string reason;
                if (!parseWholeNumber(value, INT_MIN, INT_MAX, &size, &reason)) {
                    *error = "recycle size '" + std::string(value) + "' " + reason;
                    return false;
                }
                command->hasRecycleSize = true;
                command->recycleSize = static_cast<int>(size);
                return true;
            }
        }
        return true;
    };
    if (!readOptions(args, kOptions, "h", apply, &operands, error)) return false;
    if (command->action != CheckCommand::kCheck) return true;
    return parseOneOperand(operands, "LOG_ROOT", &command->root, error);
}

}  // namespace bandrec::tools
