#include "common/command_line.h"

#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include <charconv>

#include "index/index_file.h"

namespace bandrec::tools {

// The option `id` as the user spells it, "--name" or "-x".
std::string optionName(const struct option* options, int id) {
    // The entry with the null name ends the table, so each table needs one. An id found here is
    // spelled in its long form even if the user typed the letter: 'h' gives "--help". Only an id
    // missing from the table falls through to "-x".
    for (const struct option* o = options; o->name != nullptr; ++o) {
        if (o->val == id) return std::string("--") + o->name;
    }
    return std::string("-") + static_cast<char>(id);
}

bool readOptions(const std::vector<std::string>& args, const struct option* toolOptions,
                 const char* shortOptions,
                 const std::function<bool(int id, const char* value)>& apply, CommandAction* action,
                 std::vector<std::string>* operands, std::string* error) {
    std::vector<struct option> options;
    for (const struct option* o = toolOptions; o->name != nullptr; ++o) options.push_back(*o);
    options.push_back({"help", no_argument, nullptr, kOptHelp});
    options.push_back({"version", no_argument, nullptr, kOptVersion});
    options.push_back({nullptr, 0, nullptr, 0});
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
    const std::string optstring = std::string(":h") + shortOptions;
    optind = 0;
    opterr = 0;
    for (;;) {
        const int id = getopt_long(argc, argv.data(), optstring.c_str(), options.data(), nullptr);
        if (id == -1) break;
        const char* current = argv[optind - 1];
        if (id == ':') {
            *error = "option " + optionName(options.data(), optopt) + " needs a value";
            return false;
        }
        if (id == '?') {
            if (optopt != 0 && strchr(current, '=') != nullptr && current[1] == '-') {
                *error = "option " + optionName(options.data(), optopt) + " takes no value";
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
        if (id == kOptHelp) {
            *action = CommandAction::kHelp;
        } else if (id == kOptVersion) {
            if (*action != CommandAction::kHelp) *action = CommandAction::kVersion;
        } else if (!apply(id, optarg)) {
            return false;
        }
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
    // The match is exact and case counts: "W" and "warn" both give "*:W", while "w" is refused.
    // *logTags is left alone on failure.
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

bool parseRecycleSize(const std::string& text, int* recycleSize, std::string* error) {
    int64_t size;
    std::string reason;
    if (!parseWholeNumber(text, INT_MIN, INT_MAX, &size, &reason)) {
        *error = "recycle size '" + text + "' " + reason;
        return false;
    }
    *recycleSize = static_cast<int>(size);
    return true;
}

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
    if (!parseRecycleSize(operands[1], recycleSize, error)) return false;
    *root = operands[0];
    return true;
}

// The one operand of a tool that takes one, named `name`.
bool parseOneOperand(const std::vector<std::string>& operands, const char* name,
                     std::string* operand, std::string* error) {
    // An empty string still counts as an operand, so a "" argument passes this check and becomes
    // the value.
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

// Both bounds are inclusive. *value is written only on success and *reason only on failure, so a
// caller may leave its number unset until this answers true.
bool parseWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t* value,
                      std::string* reason) {
    // from_chars takes a "-" but no "+"; a sign alone, or anything after the digits, is no
    // number.
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    // A "-" counts only as the very first character. In "+-5" the plus has been skipped, so first
    // no longer equals text.data() and the text is refused; from_chars alone would have read it as
    // -5.
    const bool digitFirst = first != last && ((*first >= '0' && *first <= '9') ||
                                              (*first == '-' && first == text.data()));
    int64_t parsed = 0;
    const std::from_chars_result result =
            digitFirst ? std::from_chars(first, last, parsed) : std::from_chars_result{first, {}};
    // digitFirst is tested as well because an empty text leaves ptr equal to last with no error
    // set. A lone "-" gets as far as from_chars, which finds no digits. On overflow ptr still ends
    // after the digits, so a far too long number goes on to the range check, while "5M" stops at
    // the M and fails here.
    if (!digitFirst || result.ptr != last ||
        (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
        *reason = "is not a whole number";
        return false;
    }
    // On overflow from_chars leaves parsed at 0, which could lie within the bounds, so the error
    // code has to be looked at too.
    if (result.ec == std::errc::result_out_of_range || parsed < min || parsed > max) {
        *reason = "is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
        return false;
    }
    *value = parsed;
    return true;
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

}  // namespace bandrec::tools
