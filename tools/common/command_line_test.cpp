#include "common/command_line.h"

#include <gtest/gtest.h>

#include "check/check_command.h"
#include "plan/plan_command.h"
#include "recycle/recycle_command.h"
#include "sample/sample_command.h"
#include "support/joined_arguments.h"

namespace bandrec::tools {
namespace {

using test::joined;

// The limits are tried on both sides: 2147483647 passes and 2147483648 doesn't. The latter still
// fits an int64_t and fails the comparison with max, while the 23-digit number overflows the
// conversion itself. Both signs alone, spaces on either side and other notations must be refused
// too.
TEST(WholeNumber, AcceptsSignedDigitsWithinTheRangeOnly) {
    static const struct {
        const char* text;
        bool accepted;
        int64_t value;
    } kCases[] = {
            {"0", true, 0},
            {"600", true, 600},
            {"+7", true, 7},
            {"-5", true, -5},
            {"007", true, 7},
            {"2147483647", true, 2147483647},
            {"-2147483648", true, -2147483648LL},
            {"2147483648", false, 0},
            {"-2147483649", false, 0},
            {"99999999999999999999999", false, 0},
            {"", false, 0},
            {"-", false, 0},
            {"+", false, 0},
            {" 5", false, 0},
            {"5 ", false, 0},
            {"5M", false, 0},
            {"1.5", false, 0},
            {"0x10", false, 0},
            {"1e3", false, 0},
            {"--5", false, 0},
    };
    for (const auto& c : kCases) {
        int64_t value = -1;
        std::string reason;
        EXPECT_EQ(c.accepted, parseWholeNumber(c.text, INT32_MIN, INT32_MAX, &value, &reason))
                << c.text;
        // A refused row checks only that some reason was given; its value column is not read. The
        // wording is covered by the tests of the command parsers.
        if (c.accepted) {
            EXPECT_EQ(c.value, value) << c.text;
        } else {
            EXPECT_FALSE(reason.empty()) << c.text;
        }
    }
}

// Every tool answers the same usage errors in the same words, whatever its own options.
TEST(CommandLine, EveryToolAnswersUsageErrorsAlike) {
    using Parse = bool (*)(const std::vector<std::string>&, CommandAction*, std::string*);
    static const struct {
        const char* tool;
        Parse parse;
        const char* valueOption;  // an option of the tool that takes a value
    } kTools[] = {
            {"recycle",
             [](const std::vector<std::string>& args, CommandAction* action, std::string* error) {
                 RecycleCommand command;
                 const bool parsed = parseRecycleCommand(args, &command, error);
                 *action = command.action;
                 return parsed;
             },
             "--log-level"},
            {"plan",
             [](const std::vector<std::string>& args, CommandAction* action, std::string* error) {
                 PlanCommand command;
                 const bool parsed = parsePlanCommand(args, &command, error);
                 *action = command.action;
                 return parsed;
             },
             "--log-level"},
            {"check",
             [](const std::vector<std::string>& args, CommandAction* action, std::string* error) {
                 CheckCommand command;
                 const bool parsed = parseCheckCommand(args, &command, error);
                 *action = command.action;
                 return parsed;
             },
             "--recycle-size"},
            {"sample",
             [](const std::vector<std::string>& args, CommandAction* action, std::string* error) {
                 SampleCommand command;
                 const bool parsed = parseSampleCommand(args, &command, error);
                 *action = command.action;
                 return parsed;
             },
             "--seed"},
    };
    for (const auto& tool : kTools) {
        const struct {
            std::vector<std::string> args;
            std::string error;
        } kCases[] = {
                {{"--bogus", "x"}, "unknown option '--bogus'"},
                {{"--bogus=1", "x"}, "unknown option '--bogus'"},
                {{"-q", "x"}, "unknown option '-q'"},
                {{"x", tool.valueOption},
                 std::string("option ") + tool.valueOption + " needs a value"},
                {{"--help=1"}, "option --help takes no value"},
                {{"--version=1"}, "option --version takes no value"},
        };
        for (const auto& c : kCases) {
            CommandAction action;
            std::string error;
            EXPECT_FALSE(tool.parse(c.args, &action, &error)) << tool.tool << " " << joined(c.args);
            EXPECT_EQ(c.error, error) << tool.tool << " " << joined(c.args);
        }
        // --help and --version need no operands, help wins over version, and "--" ends the
        // options.
        static const struct {
            std::vector<std::string> args;
            CommandAction action;
        } kAnswers[] = {
                {{"--help"}, CommandAction::kHelp},
                {{"-h"}, CommandAction::kHelp},
                {{"--version"}, CommandAction::kVersion},
                {{"--version", "-h"}, CommandAction::kHelp},
                {{"--help", "--version"}, CommandAction::kHelp},
                {{"--", "--help", "1"}, CommandAction::kRun},
        };
        for (const auto& c : kAnswers) {
            CommandAction action = CommandAction::kRun;
            std::string error;
            const bool parsed = tool.parse(c.args, &action, &error);
            if (c.action != CommandAction::kRun) {
                EXPECT_TRUE(parsed) << tool.tool << " " << joined(c.args) << error;
            }
            EXPECT_EQ(c.action, action) << tool.tool << " " << joined(c.args);
        }
    }
}

}  // namespace
}  // namespace bandrec::tools
