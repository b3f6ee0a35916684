/*
 * Checks the whole-M figure and both text forms against one table, negatives included.
 */
#include "common/tenth_m.h"

#include <gtest/gtest.h>

namespace bandrec::tools {
namespace {

TEST(TenthM, ShowsOneDecimalAndTruncatesWholeM) {
    const struct {
        int64_t tenthM;
        const char* text;
        int64_t wholeM;
    } kCases[] = {
            {0, "0.0", 0},
            {7, "0.7", 0},
            {10, "1.0", 1},
            {186, "18.6", 18},
            {-5, "-0.5", 0},
            {-186, "-18.6", -18},
            {1234567, "123456.7", 123456},
    };
    // For -5 the whole part is 0 and carries no sign, so the "-" is added apart: 5 / 10 and 5 % 10
    // give "-0.5".
    for (const auto& c : kCases) {
        EXPECT_EQ(c.text, tenthMText(c.tenthM)) << c.tenthM;
        EXPECT_EQ(std::string(c.text) + " M", tenthMWithUnit(c.tenthM)) << c.tenthM;
        EXPECT_EQ(c.wholeM, wholeM(c.tenthM)) << c.tenthM;
    }
}

}  // namespace
}  // namespace bandrec::tools
