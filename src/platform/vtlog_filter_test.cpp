#include "platform/vtlog_filter.h"

#include <gtest/gtest.h>

namespace {

const char kTag[] = "BANDREC_CLEAR_LOG";

TEST(LogThreshold, FollowsTheAndroidLogTagsConvention) {
    static const struct {
        const char* tags;
        int32_t threshold;
    } kCases[] = {
            {nullptr, 2},
            {"", 2},
            {"   ", 2},
            {"*:V", 2},
            {"*:D", 3},
            {"*:I", 4},
            {"*:W", 5},
            {"*:E", 6},
            {"*:F", 7},
            {"*:S", kVtlogSilent},
            {"*:i", 4},
            {"BANDREC_CLEAR_LOG:D *:S", 3},
            {"*:S BANDREC_CLEAR_LOG:D", 3},
            {"BANDREC_CLEAR_LOG:S *:V", kVtlogSilent},
            {"OTHER:V *:E", 6},
            {"OTHER:V", 2},
            {"BANDREC_CLEAR_LOG", 2},
            {"*:E BANDREC_CLEAR_LOG", 2},
            {"BANDREC_CLEAR_LOG:I BANDREC_CLEAR_LOG:E", 6},
            {"*:I *:E", 6},
            {"\tBANDREC_CLEAR_LOG:W\n", 5},
            {"BANDREC_CLEAR_LOG:X *:E", 6},
            {"BANDREC_CLEAR_LOG:DI *:E", 6},
            {"BANDREC_CLEAR_LOG: *:E", 6},
            {":D *:E", 6},
            {"BANDREC_CLEAR:D *:E", 6},
            {"BANDREC_CLEAR_LOGS:D *:E", 6},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.threshold, vtlogThreshold(c.tags, kTag)) << (c.tags ? c.tags : "(null)");
    }
}

}  // namespace
