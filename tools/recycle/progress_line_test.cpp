#include "recycle/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bandrec::tools {
namespace {

TEST(ProgressLine, SaysWhatWasFreedWhereAndWhatIsLeft) {
    const std::string root = "/data/log/bandrec";
    static const struct {
        const char* name;
        int64_t pauseMicros;  // the plan's, -1 for none
        std::vector<std::pair<std::string, int64_t>> removals;
        int64_t paused;  // microseconds of pauses taken
        size_t width;
        const char* text;
    } kCases[] = {
            {"before the first removal",
             31000000,
             {},
             0,
             200,
             "0 files removed, 0.0 M freed of 30 M, 31 s left"},
            {"one removal",
             31000000,
             {{"/data/log/bandrec/2024_0128_115208/BRLog_PS_0001.dmp", 12}},
             1500000,
             200,
             "1 file removed, 1.2 M freed of 30 M, in 2024_0128_115208, 30 s left"},
            {"the folder of the last removal, a minute left",
             92000000,
             {{"/data/log/bandrec/a/x", 9}, {"/data/log/bandrec/b/sub/y", 10}},
             1000000,
             200,
             "2 files removed, 1.9 M freed of 30 M, in b, 1 min 31 s left"},
            {"no plan, no time left",
             -1,
             {{"/data/log/bandrec/a/x", 10}},
             500000,
             200,
             "1 file removed, 1.0 M freed of 30 M, in a"},
            {"more pauses than planned",
             1000000,
             {},
             3000000,
             200,
             "0 files removed, 0.0 M freed of 30 M, 0 s left"},
            {"a path elsewhere names no folder",
             -1,
             {{"/elsewhere/a/x", 10}},
             0,
             200,
             "1 file removed, 1.0 M freed of 30 M"},
            {"a narrow terminal", -1, {}, 0, 16, "0 files removed,"},
            {"control bytes in the folder's name",
             -1,
             {{"/data/log/bandrec/a\x1b[2J\rb\x7f/x", 10}},
             0,
             200,
             "1 file removed, 1.0 M freed of 30 M, in a\\x1b[2J\\x0db\\x7f"},
    };
    for (const auto& c : kCases) {
        ProgressLine line(root, 30, c.pauseMicros);
        for (const auto& [path, tenthM] : c.removals) line.removed(path, tenthM);
        line.paused(c.paused);
        EXPECT_EQ(c.text, line.text(c.width)) << c.name;
    }
}

}  // namespace
}  // namespace bandrec::tools
