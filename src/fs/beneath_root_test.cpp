/*
 * Checks the textual test for paths beneath a root, which compares whole components and never
 * consults the file system, so none of these paths has to exist.
 */
#include "fs/beneath_root.h"

#include <gtest/gtest.h>

namespace bandrec {
namespace {

TEST(BeneathRoot, DecidesOnComponents) {
    // Names are compared whole, so "/rA/x" is not beneath "/r". Dots are refused only after the
    // root's part: "/data/./log" matches itself, and "..A" is an ordinary name.
    static const struct {
        const char* root;
        const char* target;
        bool beneath;
        std::vector<std::string> relative;
    } kCases[] = {
            {"/r", "/r/A", true, {"A"}},
            {"/r", "/r/A/x.dmp", true, {"A", "x.dmp"}},
            {"/r/", "/r//A/", true, {"A"}},
            {"//r", "/r/A", true, {"A"}},
            {"r", "r/A", true, {"A"}},
            {"/", "/A", true, {"A"}},
            {"/r", "/r", false, {}},
            {"/r", "/r/", false, {}},
            {"/r", "/r/.", false, {}},
            {"/r", "/r/A/..", false, {}},
            {"/r", "/r/../etc", false, {}},
            {"/r", "/r/A/../../etc", false, {}},
            {"/r", "/rA/x", false, {}},
            {"/r/A", "/r/B/x", false, {}},
            {"/r", "/system/bin/sh", false, {}},
            {"/r", "r/A", false, {}},
            {"r", "/r/A", false, {}},
            {"", "/r/A", false, {}},
            {"/r", "", false, {}},
            {"/data/./log", "/data/./log/A", true, {"A"}},
            {"/r", "/r/..A/.x", true, {"..A", ".x"}},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> relative;
        EXPECT_EQ(c.beneath, isStrictlyBeneath(c.root, c.target, &relative))
                << c.root << " | " << c.target;
        // A refusal leaves the output list untouched, so its content counts only on success.
        if (c.beneath) {
            EXPECT_EQ(c.relative, relative) << c.root << " | " << c.target;
        }
    }
}

TEST(BeneathRoot, RefusesEmbeddedNul) {
    // The explicit length keeps what follows the NUL: 4 + 1 + 10 = 15 characters.
    const std::string target("/r/A\0/../../etc", 15);
    EXPECT_FALSE(isStrictlyBeneath("/r", target));
}

}  // namespace
}  // namespace bandrec
