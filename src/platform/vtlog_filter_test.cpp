/*
 * Checks how a filter string in the style of ANDROID_LOG_TAGS is read: the lowest priority it lets
 * through for one tag, whether it is refused, and that one value gives one filter object. The
 * thresholds come from vtlogThreshold, which gets its filter from VtlogFilter::of and tries the
 * priorities upward from verbose; the other tests use the filter itself. Filters live as long as
 * the process, so tests that run in one process share them.
 */
#include "platform/vtlog_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kTag[] = "BANDREC_CLEAR_LOG";

TEST(LogThreshold, FollowsTheAndroidLogTagsConvention) {
    // A threshold of 2 has several causes that look alike here: no rule for the tag, a rule for
    // verbose, or a refused filter. Only accepted(), tested further down, tells a refusal from the
    // others.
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
            {"BANDREC_CLEAR:D *:E", 6},
            {"BANDREC_CLEAR_LOGS:D *:E", 6},
            // Commas separate entries as blanks do.
            {"*:S,BANDREC_CLEAR_LOG:I", 4},
            {"*:S, BANDREC_CLEAR_LOG:W,,", 5},
            // A digit is the priority itself; a digit above every priority means verbose.
            {"*:4", 4},
            {"*:S BANDREC_CLEAR_LOG:6", 6},
            {"*:9", 2},
            // "*" alone means "*:D".
            {"*", 3},
            {"*:E *", 3},
            // Only the first letter of a priority counts.
            {"BANDREC_CLEAR_LOG:DI *:E", 3},
            {"*:Error", 6},
            // A filter with a bad entry is refused whole, the entries before it too, and so
            // prints everything.
            {"BANDREC_CLEAR_LOG:X *:E", 2},
            {"*:E BANDREC_CLEAR_LOG:X", 2},
            {"BANDREC_CLEAR_LOG: *:E", 2},
            {":D *:E", 2},
            {"*:0", 2},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.threshold, vtlogThreshold(c.tags, kTag)) << (c.tags ? c.tags : "(null)");
    }
}

TEST(LogFilter, IsMadeOnceForEachValue) {
    // The last entry names this test to make the value its own: had another test in the process
    // used the same value, the first call would find the filter and leave `made` false.
    static const char kTags[] = "BANDREC_CLEAR_LOG:I *:S, IsMadeOnceForEachValue";
    bool made = false;
    const VtlogFilter& first = VtlogFilter::of(kTags, &made);
    EXPECT_TRUE(made);
    // The same text at another address must find the same filter, since the map is keyed by
    // content, not by pointer.
    const std::string copy(kTags);
    const VtlogFilter& again = VtlogFilter::of(copy.c_str(), &made);
    EXPECT_FALSE(made);
    EXPECT_EQ(&first, &again);
    EXPECT_FALSE(first.shouldPrint("BANDREC_CLEAR_LOG", 3));
    EXPECT_TRUE(first.shouldPrint("BANDREC_CLEAR_LOG", 4));
}

TEST(LogFilter, RefusesAFilterWithABadEntry) {
    static const struct {
        const char* tags;
        bool accepted;
    } kCases[] = {
            {nullptr, true},   {"", true},    {"*:E", true},  {"A:D,B:1 *", true}, {"A:X", false},
            {"*:E A:", false}, {":D", false}, {"*:0", false}, {"A:B:D", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.accepted, VtlogFilter::of(c.tags).accepted()) << (c.tags ? c.tags : "(null)");
    }
}

}  // namespace
