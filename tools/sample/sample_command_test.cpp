#include "sample/sample_command.h"

#include <gtest/gtest.h>

#include "support/joined_arguments.h"

namespace bandrec::tools {
namespace {

using test::joined;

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

    SampleCommand defaults;
    ASSERT_TRUE(parseSampleCommand({"d"}, &defaults, &error)) << error;
    EXPECT_EQ(5, defaults.folders);
    EXPECT_EQ(20, defaults.filesPerFolder);
    EXPECT_EQ(1044480, defaults.fileBytes);
}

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
