// The argument parsing every command-line tool shares; each tool's own options are in its folder
// (recycle/recycle_command.h and the like), apart from its main so tests reach them.
// Options are read with getopt_long, anywhere among the operands up to a "--"; an operand that
// starts with "-", such as a negative size, goes after the "--". A usage error is answered in
// the same words by every tool, and every tool takes -h/--help and --version.
#ifndef BANDREC_TOOLS_COMMON_COMMAND_LINE_H
#define BANDREC_TOOLS_COMMON_COMMAND_LINE_H

#include <getopt.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace bandrec::tools {

// What a command line asks of a tool: its work, or its help or version (help when both are
// given). Help and version need no operands.
enum class CommandAction { kRun, kHelp, kVersion };

// The ids of the options that two or more tools take; short forms are their own letter. A tool
// numbers the long options of its own from kFirstToolOption.
enum CommonOptionId {
    kOptHelp = 'h',
    kOptVersion = 1000,
    kOptLogLevel,
    kOptForce,
    kFirstToolOption,
};

// The long options of two or more tools, for a tool's own option table.
inline constexpr struct option kLogLevelOption = {"log-level", required_argument, nullptr,
                                                  kOptLogLevel};
inline constexpr struct option kForceOption = {"force", no_argument, nullptr, kOptForce};

// Reads the options of `args` (without the program name) with getopt_long, in any order among
// the operands, up to a "--". `options` (ended by an entry of nullptr name) and `shortOptions`
// are the tool's own: -h, --help and --version are added and answered here, in *action. Hands
// each other option to `apply` with its value (nullptr when it takes none), which answers false
// with *error set to refuse it, and leaves the operands in *operands.
bool readOptions(const std::vector<std::string>& args, const struct option* options,
                 const char* shortOptions,
                 const std::function<bool(int id, const char* value)>& apply, CommandAction* action,
                 std::vector<std::string>* operands, std::string* error);

// The option `id` of `options` as the user spells it, "--name" or "-x".
std::string optionName(const struct option* options, int id);

// The whole decimal number `text` (an optional sign, then digits only), if it lies in
// [min, max]. On failure answers false with the reason, a phrase such as "is not a whole
// number", in *reason.
bool parseWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t* value,
                      std::string* reason);

// --log-level's value as the ANDROID_LOG_TAGS filter it stands for: a word or a logcat letter.
bool parseLogLevel(const std::string& value, std::string* logTags, std::string* error);

// A recycle size, as an operand or an option's value, that fits an int.
bool parseRecycleSize(const std::string& text, int* recycleSize, std::string* error);

// The two operands of both recycle tools: LOG_ROOT and RECYCLE_SIZE_M.
bool parseRootAndSize(const std::vector<std::string>& operands, std::string* root, int* recycleSize,
                      std::string* error);

// The one operand of a tool that takes one, named `name` ("LOG_ROOT", "DIR").
bool parseOneOperand(const std::vector<std::string>& operands, const char* name,
                     std::string* operand, std::string* error);

// Whether `root` is a root the library takes at its entry: at most 241 characters, a folder (a
// link to one will do), not the file system's root. If not, answers false with the reason in
// *error ("log root 'x' does not exist", "... is not a folder", "... is longer than 241
// characters", "... is the file system's root"), before anything beneath it is read.
bool checkLogRoot(const std::string& root, std::string* error);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_COMMAND_LINE_H
