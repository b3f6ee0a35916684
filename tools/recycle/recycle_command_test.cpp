/*
 * Runs parseRecycleCommand on argument lists as a shell would split them, without the program
 * name, and touches no log root. Accepted lists are checked through the fields they set, rejected
 * ones through the exact text of their message, so a reworded message has to be changed here too.
 * The dry run has tests of its own, because it alone makes the plan's output options valid.
 */
#include "recycle/recycle_command.h"

#include <gtest/gtest.h>

#include "support/joined_arguments.h"

namespace bandrec::tools {
namespace {

using test::joined;

// Options may stand before, between or after the operands, and after "--" even "--help" is a root.
// When --log-level is repeated, the last one counts. Help wins over an earlier --version, and an
// operand given with it is not stored, so root and size keep their defaults, "" and 0.
TEST(RecycleCommandLine, TakesRootSizeAndOptionsInAnyOrder) {
    static const struct {
        std::vector<std::string> args;
        CommandAction action;
        const char* root;
        int size;
        const char* logTags;
    } kCases[] = {
            {{"/data/log", "600"}, CommandAction::kRun, "/data/log", 600, ""},
            {{"--", "/data/log", "-5"}, CommandAction::kRun, "/data/log", -5, ""},
            {{"--", "--help", "1"}, CommandAction::kRun, "--help", 1, ""},
            {{"-", "1"}, CommandAction::kRun, "-", 1, ""},
            {{"--log-level", "debug", "/r", "1"}, CommandAction::kRun, "/r", 1, "*:D"},
            {{"/r", "--log-level=info", "1"}, CommandAction::kRun, "/r", 1, "*:I"},
            {{"/r", "1", "--log-level", "error"}, CommandAction::kRun, "/r", 1, "*:E"},
            {{"--log-level", "info", "--log-level", "error", "/r", "1"},
             CommandAction::kRun,
             "/r",
             1,
             "*:E"},
            {{"--help"}, CommandAction::kHelp, "", 0, ""},
            {{"-h", "/r"}, CommandAction::kHelp, "", 0, ""},
            {{"--version", "--help"}, CommandAction::kHelp, "", 0, ""},
            {{"--version"}, CommandAction::kVersion, "", 0, ""},
            {{"--force", "/r", "1"}, CommandAction::kRun, "/r", 1, ""},
            {{"--log-level", "warn", "/r", "1"}, CommandAction::kRun, "/r", 1, "*:W"},
            {{"--log-level=V", "/r", "1"}, CommandAction::kRun, "/r", 1, "*:V"},
            {{"--log-level", "S", "/r", "1"}, CommandAction::kRun, "/r", 1, "*:S"},
            {{"--log-level", "F", "/r", "1"}, CommandAction::kRun, "/r", 1, "*:F"},
            {{"/r", "--", "-1"}, CommandAction::kRun, "/r", -1, ""},
    };
    for (const auto& c : kCases) {
        // A new command for each case: the parser sets only what the arguments name, so a reused
        // one would carry over an earlier case's fields.
        RecycleCommand command;
        std::string error;
        // Stops the test at the first list that is refused, as its fields would then mean little;
        // the message shows the arguments and the reason.
        ASSERT_TRUE(parseRecycleCommand(c.args, &command, &error))
                << joined(c.args) << ": " << error;
        EXPECT_EQ(c.action, command.action) << joined(c.args);
        EXPECT_EQ(c.root, command.root) << joined(c.args);
        // Negative sizes pass here: the parser checks only that the size is a whole number that
        // fits, and the library refuses those below 0 when it runs.
        EXPECT_EQ(c.size, command.recycleSize) << joined(c.args);
        EXPECT_EQ(c.logTags, command.logTags) << joined(c.args);
    }
}

// The size cases cover text, a fraction, an empty argument and 2147483648, one more than the
// largest accepted. Level words are lower case and level letters upper case, so "w" is refused
// although "W" and "warn" are valid.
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
            // The plan's output options show a plan, which only a dry run makes.
            {{"--json", "/r", "1"}, "--json shows a plan: it needs --dry-run"},
            {{"--list", "--log-level", "info", "/r", "1"},
             "--list shows a plan: it needs --dry-run"},
            {{"-d", "--log", "--json", "/r", "1"}, "--log and --json exclude each other"},
    };
    for (const auto& c : kCases) {
        RecycleCommand command;
        std::string error;
        // Goes on after a failure, so one run shows every list that is wrongly accepted or has
        // another message.
        EXPECT_FALSE(parseRecycleCommand(c.args, &command, &error)) << joined(c.args);
        EXPECT_EQ(c.error, error) << joined(c.args);
    }
}

// Both spellings must set the same flag, and without either the defaults hold: a real run, with
// the table as the plan's output.
TEST(RecycleCommandLine, DryRunIsAnOptionOfItsOwn) {
    for (const char* option : {"--dry-run", "-d"}) {
        RecycleCommand command;
        std::string error;
        ASSERT_TRUE(parseRecycleCommand({option, "/r", "1"}, &command, &error)) << error;
        EXPECT_TRUE(command.dryRun) << option;
        // The option takes no value, so the "/r" right after it must remain the root.
        EXPECT_EQ("/r", command.root) << option;
    }
    RecycleCommand command;
    std::string error;
    ASSERT_TRUE(parseRecycleCommand({"/r", "1"}, &command, &error)) << error;
    EXPECT_FALSE(command.dryRun);
    EXPECT_EQ(PlanOutput::kTable, command.planOutput);
}

// -d takes the plan's output options and its log level, as bandrec-plan does.
TEST(RecycleCommandLine, DryRunTakesThePlansOutputOptions) {
    // The output option may come before or after the dry-run option: "--json --dry-run" passes
    // because the parser looks for the dry run only once all options are read. With no output
    // option the plan is a table.
    static const struct {
        std::vector<std::string> args;
        PlanOutput output;
        const char* logTags;
    } kCases[] = {
            {{"-d", "--list", "/r", "1"}, PlanOutput::kList, ""},
            {{"--json", "--dry-run", "/r", "1"}, PlanOutput::kJson, ""},
            {{"-d", "--log", "--log-level", "info", "/r", "1"}, PlanOutput::kLog, "*:I"},
            {{"-d", "/r", "1"}, PlanOutput::kTable, ""},
    };
    for (const auto& c : kCases) {
        RecycleCommand command;
        std::string error;
        ASSERT_TRUE(parseRecycleCommand(c.args, &command, &error)) << error;
        EXPECT_TRUE(command.dryRun) << joined(c.args);
        EXPECT_EQ(c.output, command.planOutput) << joined(c.args);
        // The level is kept beside the output choice: "--log --log-level info" gives both kLog and
        // "*:I", and lists without a level leave the tags empty.
        EXPECT_EQ(c.logTags, command.logTags) << joined(c.args);
    }
}

}  // namespace
}  // namespace bandrec::tools
