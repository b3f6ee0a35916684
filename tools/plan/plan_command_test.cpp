#include "plan/plan_command.h"

#include <gtest/gtest.h>

#include "support/joined_arguments.h"

namespace bandrec::tools {
namespace {

using test::joined;

TEST(PlanCommandLine, TakesOneOutputAndTheRecycleOptions) {
    static const struct {
        std::vector<std::string> args;
        PlanOutput output;
        const char* logTags;
        bool force;
        const char* error;  // nullptr when the arguments are good
    } kCases[] = {
            {{"/r", "1"}, PlanOutput::kTable, "", false, nullptr},
            {{"--json", "/r", "1"}, PlanOutput::kJson, "", false, nullptr},
            {{"--json", "--json", "/r", "1"}, PlanOutput::kJson, "", false, nullptr},
            {{"--log", "--log-level", "info", "/r", "1"}, PlanOutput::kLog, "*:I", false, nullptr},
            {{"--force", "--list", "/r", "1"}, PlanOutput::kList, "", true, nullptr},
            {{"--list", "--json", "/r", "1"},
             PlanOutput::kTable,
             "",
             false,
             "--list and --json exclude each other"},
            {{"--json", "--log", "/r", "1"},
             PlanOutput::kTable,
             "",
             false,
             "--json and --log exclude each other"},
            {{"--log-level", "loud", "/r", "1"},
             PlanOutput::kTable,
             "",
             false,
             "log level 'loud' is not one of verbose, debug, info, warn, error, fatal, silent or "
             "V D I W E F S"},
    };
    for (const auto& c : kCases) {
        PlanCommand command;
        std::string error;
        EXPECT_EQ(c.error == nullptr, parsePlanCommand(c.args, &command, &error)) << joined(c.args);
        if (c.error != nullptr) {
            EXPECT_EQ(c.error, error) << joined(c.args);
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
        EXPECT_NE(CommandAction::kRun, command.action) << option;
    }
}

}  // namespace
}  // namespace bandrec::tools
