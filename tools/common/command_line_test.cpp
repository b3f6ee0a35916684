/*
 * Checks the number parser and the four command parsers by calling them directly, with no process
 * started. Most tests walk a table of argument lists, give each row a fresh command and error
 * string, and compare the parsed fields or the whole error message. The messages are compared word
 * for word, so rewording one in the parser means changing its rows here. Many parses run one after
 * another in the same process, which also relies on each of them starting getopt afresh.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace bandrec::tools {
namespace {

// The brackets make empty arguments and spaces visible in a failure message: {"/r", ""} shows as
// "[/r][]".
std::string joined(const std::vector<std::string>& args) {
    std::ostringstream text;
    for (const std::string& arg : args) text << "[" << arg << "]";
    return text.str();
}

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

// The rows place options before, between and after the operands. After "--" even "--help" is a
// root and "-5" a size, and a single "-" is an operand without it. Of two --log-level options the
// later one counts. The help and version rows expect an empty root and size 0, as operands are not
// stored there: "-h /r" leaves root empty.
TEST(RecycleCommandLine, TakesRootSizeAndOptionsInAnyOrder) {
    static const struct {
        std::vector<std::string> args;
        RecycleCommand::Action action;
        const char* root;
        int size;
        const char* logTags;
    } kCases[] = {
            {{"/data/log", "600"}, RecycleCommand::kRun, "/data/log", 600, ""},
            {{"--", "/data/log", "-5"}, RecycleCommand::kRun, "/data/log", -5, ""},
            {{"--", "--help", "1"}, RecycleCommand::kRun, "--help", 1, ""},
            {{"-", "1"}, RecycleCommand::kRun, "-", 1, ""},
            {{"--log-level", "debug", "/r", "1"}, RecycleCommand::kRun, "/r", 1, "*:D"},
            {{"/r", "--log-level=info", "1"}, RecycleCommand::kRun, "/r", 1, "*:I"},
            {{"/r", "1", "--log-level", "error"}, RecycleCommand::kRun, "/r", 1, "*:E"},
            {{"--log-level", "info", "--log-level", "error", "/r", "1"},
             RecycleCommand::kRun,
             "/r",
             1,
             "*:E"},
            {{"--help"}, RecycleCommand::kHelp, "", 0, ""},
            {{"-h", "/r"}, RecycleCommand::kHelp, "", 0, ""},
            {{"--version", "--help"}, RecycleCommand::kHelp, "", 0, ""},
            {{"--version"}, RecycleCommand::kVersion, "", 0, ""},
            {{"--force", "/r", "1"}, RecycleCommand::kRun, "/r", 1, ""},
            {{"--log-level", "warn", "/r", "1"}, RecycleCommand::kRun, "/r", 1, "*:W"},
            {{"--log-level=V", "/r", "1"}, RecycleCommand::kRun, "/r", 1, "*:V"},
            {{"--log-level", "S", "/r", "1"}, RecycleCommand::kRun, "/r", 1, "*:S"},
            {{"--log-level", "F", "/r", "1"}, RecycleCommand::kRun, "/r", 1, "*:F"},
            {{"/r", "--", "-1"}, RecycleCommand::kRun, "/r", -1, ""},
    };
    for (const auto& c : kCases) {
        RecycleCommand command;
        std::string error;
        // An assertion, not an expectation, because the fields of a command that failed to parse
        // say nothing; the first bad row therefore ends the test.
        ASSERT_TRUE(parseRecycleCommand(c.args, &command, &error))
                << joined(c.args) << ": " << error;
        EXPECT_EQ(c.action, command.action) << joined(c.args);
        // One side is a std::string, so this compares the characters and not the pointers.
        EXPECT_EQ(c.root, command.root) << joined(c.args);
        EXPECT_EQ(c.size, command.recycleSize) << joined(c.args);
        EXPECT_EQ(c.logTags, command.logTags) << joined(c.args);
    }
}

// Options are read to the end before operands are counted, so "/r -x" reports the unknown option
// and not the missing size. An empty size argument counts as given and is refused as a number,
// unlike one left out.
TEST(RecycleCommandLine, RejectsBadInputWithItsReason) {
    static const struct {
        std::vector<std::string> args;
        const char* error;
    } kCases[] = {
            {{}, "missing LOG_ROOT and RECYCLE_SIZE_M"},
            {{"/r"}, "missing RECYCLE_SIZE_M after LOG_ROOT"},
            {{"/r", "1", "x"}, "unexpected argument 'x' after RECYCLE_SIZE_M"},
            {{"/r", "abc"}, "recycle size 'abc' is not a whole number"},
            {{"/r", "1.5"}, "recycle size '1.5' is not a whole number"},
            {{"/r", ""}, "recycle size '' is not a whole number"},
            {{"/r", "2147483648"},
             "recycle size '2147483648' is out of range (-2147483648 to 2147483647)"},
            {{"--bogus", "/r", "1"}, "unknown option '--bogus'"},
            {{"/r", "-x"}, "unknown option '-x'"},
            {{"/r", "1", "--log-level"}, "option --log-level needs a value"},
            {{"--log-level", "loud", "/r", "1"},
             "log level 'loud' is not one of verbose, debug, info, warn, error, fatal, silent or "
             "V D I W E F S"},
            {{"--log-level", "w", "/r", "1"},
             "log level 'w' is not one of verbose, debug, info, warn, error, fatal, silent or "
             "V D I W E F S"},
            {{"--version=2"}, "option --version takes no value"},
            {{"--force=yes", "/r", "1"}, "option --force takes no value"},
            // A negative size is an operand only after "--".
            {{"/r", "-5"}, "unknown option '-5' (a negative number goes after --)"},
    };
    for (const auto& c : kCases) {
        RecycleCommand command;
        std::string error;
        EXPECT_FALSE(parseRecycleCommand(c.args, &command, &error)) << joined(c.args);
        EXPECT_EQ(c.error, error) << joined(c.args);
    }
}

// Repeating the same output is accepted, while two different ones are refused in the order they
// were typed. The kTable in the failing rows is only a filler, since their output is not compared.
TEST(PlanCommandLine, TakesOneOutputAndTheRecycleOptions) {
    static const struct {
        std::vector<std::string> args;
        PlanCommand::Output output;
        const char* logTags;
        bool force;
        const char* error;  // nullptr when the arguments are good
    } kCases[] = {
            {{"/r", "1"}, PlanCommand::kTable, "", false, nullptr},
            {{"--json", "/r", "1"}, PlanCommand::kJson, "", false, nullptr},
            {{"--json", "--json", "/r", "1"}, PlanCommand::kJson, "", false, nullptr},
            {{"--log", "--log-level", "info", "/r", "1"}, PlanCommand::kLog, "*:I", false, nullptr},
            {{"--force", "--list", "/r", "1"}, PlanCommand::kList, "", true, nullptr},
            {{"--list", "--json", "/r", "1"},
             PlanCommand::kTable,
             "",
             false,
             "--list and --json exclude each other"},
            {{"--json", "--log", "/r", "1"},
             PlanCommand::kTable,
             "",
             false,
             "--json and --log exclude each other"},
            {{"--log-level", "loud", "/r", "1"},
             PlanCommand::kTable,
             "",
             false,
             "log level 'loud' is not one of verbose, debug, info, warn, error, fatal, silent or "
             "V D I W E F S"},
    };
    for (const auto& c : kCases) {
        PlanCommand command;
        std::string error;
        // A row is expected to parse exactly when it has no error text, so the one column decides
        // both the result and what is compared next.
        EXPECT_EQ(c.error == nullptr, parsePlanCommand(c.args, &command, &error)) << joined(c.args);
        if (c.error != nullptr) {
            EXPECT_EQ(c.error, error) << joined(c.args);
            // The fields are skipped after a failure: with "--list --json" the command already
            // holds kList when the second option is refused.
            continue;
        }
        EXPECT_EQ(c.output, command.output) << joined(c.args);
        EXPECT_EQ(c.logTags, command.logTags) << joined(c.args);
        EXPECT_EQ(c.force, command.force) << joined(c.args);
    }
    // --help and --version need no operands.
    for (const char* option : {"--help", "-h", "--version"}) {
        PlanCommand command;
        std::string error;
        EXPECT_TRUE(parsePlanCommand({option}, &command, &error)) << option << ": " << error;
        // Accepts either flag, so the loop proves that the option was noticed without telling
        // which of the two was set.
        EXPECT_TRUE(command.help || command.version) << option;
    }
}

// Both spellings lead to the same id, and neither takes a value: the "/r" that follows must still
// arrive as the root.
TEST(RecycleCommandLine, DryRunIsAnOptionOfItsOwn) {
    for (const char* option : {"--dry-run", "-d"}) {
        RecycleCommand command;
        std::string error;
        ASSERT_TRUE(parseRecycleCommand({option, "/r", "1"}, &command, &error)) << error;
        EXPECT_TRUE(command.dryRun) << option;
        EXPECT_EQ("/r", command.root) << option;
    }
    // The counterpart without the option: a dry run must never be the default, nor carry over from
    // the parses above.
    RecycleCommand command;
    std::string error;
    ASSERT_TRUE(parseRecycleCommand({"/r", "1"}, &command, &error)) << error;
    EXPECT_FALSE(command.dryRun);
}

// Every tool answers the same usage errors in the same words, whatever its own options.
TEST(CommandLine, EveryToolAnswersUsageErrorsAlike) {
    using Parse = bool (*)(const std::vector<std::string>&, std::string*);
    // The parsers take different command types, so each is wrapped in a lambda that makes its own
    // command and drops it. The lambdas capture nothing, which lets them convert to the plain
    // function pointer Parse. A new tool joins these checks with one row.
    static const struct {
        const char* tool;
        Parse parse;
        const char* valueOption;  // an option of the tool that takes a value
    } kTools[] = {
            {"recycle",
             [](const std::vector<std::string>& args, std::string* error) {
                 RecycleCommand command;
                 return parseRecycleCommand(args, &command, error);
             },
             "--log-level"},
            {"plan",
             [](const std::vector<std::string>& args, std::string* error) {
                 PlanCommand command;
                 return parsePlanCommand(args, &command, error);
             },
             "--log-level"},
            {"check",
             [](const std::vector<std::string>& args, std::string* error) {
                 CheckCommand command;
                 return parseCheckCommand(args, &command, error);
             },
             "--recycle-size"},
            {"sample",
             [](const std::vector<std::string>& args, std::string* error) {
                 SampleCommand command;
                 return parseSampleCommand(args, &command, error);
             },
             "--seed"},
    };
    for (const auto& tool : kTools) {
        // Not static, unlike the other tables: the rows contain the current tool's valueOption,
        // and a static table would keep that of the first tool for all of them.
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
        // The option that needs a value comes last in its row, as getopt_long would take any
        // argument after it as the value. The "-q" row holds only as long as no tool defines that
        // letter.
        for (const auto& c : kCases) {
            std::string error;
            EXPECT_FALSE(tool.parse(c.args, &error)) << tool.tool << " " << joined(c.args);
            EXPECT_EQ(c.error, error) << tool.tool << " " << joined(c.args);
        }
        // --help and --version need no operands, and "--" ends the options.
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--version"}}) {
            std::string error;
            EXPECT_TRUE(tool.parse(args, &error)) << tool.tool << " " << joined(args) << error;
        }
    }
}

// Mixes "--folders 3" with "--files=12" and puts the operand between the options, so both ways of
// giving a value and the reordering of operands are covered. A file size of 0 is the lowest
// allowed and must pass.
TEST(SampleCommandLine, TakesDirAndLayoutOptions) {
    SampleCommand command;
    std::string error;
    ASSERT_TRUE(parseSampleCommand(
            {"--folders", "3", "--files=12", "d", "--file-size", "0", "--seed", "42"}, &command,
            &error))
            << error;
    EXPECT_EQ("d", command.dir);
    EXPECT_EQ(3, command.folders);
    EXPECT_EQ(12, command.filesPerFolder);
    EXPECT_EQ(0, command.fileBytes);
    EXPECT_EQ(42u, command.seed);

    // A second command, because the first one already holds the values given above. Only an
    // untouched struct shows the defaults, which the parser neither sets nor checks.
    SampleCommand defaults;
    ASSERT_TRUE(parseSampleCommand({"d"}, &defaults, &error)) << error;
    EXPECT_EQ(5, defaults.folders);
    EXPECT_EQ(20, defaults.filesPerFolder);
    EXPECT_EQ(1044480, defaults.fileBytes);
}

// 1 and 9 lie just below the lowest counts, 2 and 10, and the messages spell out the limits, so
// changing a constant in the header breaks these rows. "-1" needs no "--" here: it follows an
// option that requires a value, is taken as that value and fails on its range, not as an unknown
// option.
TEST(SampleCommandLine, RejectsBadInputWithItsReason) {
    static const struct {
        std::vector<std::string> args;
        const char* error;
    } kCases[] = {
            {{}, "missing DIR"},
            {{"a", "b"}, "unexpected argument 'b' after DIR"},
            {{"--folders", "1", "d"}, "--folders '1' is out of range (2 to 200)"},
            {{"--files", "9", "d"}, "--files '9' is out of range (10 to 500)"},
            {{"--file-size", "-1", "d"}, "--file-size '-1' is out of range (0 to 1099511627776)"},
            {{"--seed", "x", "d"}, "--seed 'x' is not a whole number"},
            {{"--depth", "3", "d"}, "unknown option '--depth'"},
    };
    for (const auto& c : kCases) {
        SampleCommand command;
        std::string error;
        EXPECT_FALSE(parseSampleCommand(c.args, &command, &error)) << joined(c.args);
        EXPECT_EQ(c.error, error) << joined(c.args);
    }
}

}  // namespace
}  // namespace bandrec::tools
