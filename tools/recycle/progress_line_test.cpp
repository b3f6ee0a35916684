/*
 * Checks the progress line's exact wording through a table of cases: each feeds its removals in
 * order to a new line with 30 M to free, then compares the whole text at the case's width.
 */
#include "recycle/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bandrec::tools {
namespace {

TEST(ProgressLine, SaysWhatWasFreedAndWhere) {
    const std::string root = "/data/log/bandrec";
    static const struct {
        const char* name;
        // Path and size in tenth-M, in the order reported: 9 and then 10 add up to 19, shown as
        // 1.9 M, and the later path decides the folder.
        std::vector<std::pair<std::string, int64_t>> removals;
        // 200 leaves these texts whole; 16 ends the line right after the comma of "0 files
        // removed,".
        size_t width;
        const char* text;
    } kCases[] = {
            {"before the first removal", {}, 200, "0 files removed, 0.0 M freed of 30 M"},
            {"one removal",
             {{"/data/log/bandrec/2024_0128_115208/BRLog_PS_0001.dmp", 12}},
             200,
             "1 file removed, 1.2 M freed of 30 M, in 2024_0128_115208"},
            {"the folder of the last removal",
             {{"/data/log/bandrec/a/x", 9}, {"/data/log/bandrec/b/sub/y", 10}},
             200,
             "2 files removed, 1.9 M freed of 30 M, in b"},
            {"a link or an empty file counts as removed, with nothing freed",
             {{"/data/log/bandrec/a/x", 10}, {"/data/log/bandrec/a/link", 0}},
             200,
             "2 files removed, 1.0 M freed of 30 M, in a"},
            {"past the need",
             {{"/data/log/bandrec/a/x", 312}},
             200,
             "1 file removed, 31.2 M freed of 30 M, in a"},
            {"a path elsewhere names no folder",
             {{"/elsewhere/a/x", 10}},
             200,
             "1 file removed, 1.0 M freed of 30 M"},
            {"a narrow terminal", {}, 16, "0 files removed,"},
            {"control bytes in the folder's name",
             {{"/data/log/bandrec/a\x1b[2J\rb\x7f/x", 10}},
             200,
             "1 file removed, 1.0 M freed of 30 M, in a\\x1b[2J\\x0db\\x7f"},
    };
    for (const auto& c : kCases) {
        // A new object for each case, since counts and folder build up over calls and would leak
        // into the next.
        ProgressLine line(root, 30);
        for (const auto& [path, tenthM] : c.removals) line.removed(path, tenthM);
        EXPECT_EQ(c.text, line.text(c.width)) << c.name;
    }
}

}  // namespace
}  // namespace bandrec::tools
