/*
 * Checks the text of a ProgressLine without a terminal or a real removal. Each case builds a line
 * from a root and a plan, feeds it removals in order and compares the one string that results.
 * While the removals stay within the plan, the text gives a percentage, the totals and, until the
 * last removal, the time left. Once the removals, files or size pass the plan, it drops the totals
 * and counts up.
 */
#include "recycle/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bandrec::tools {
namespace {

struct Step {
    std::string path;
    // Tenths of an M, so 30 reads as 3.0 M.
    int64_t tenthM;
    bool isFolder;
};

// The plan: 4 files of 12.0 M in all and 2 folders, so 6 pauses of 0.5 s and the index's 1 s.
TEST(ProgressLine, SaysHowFarTheRunIsAlongItsPlan) {
    const std::string root = "/data/log/bandrec";
    // In order: removals, files, tenths of an M. The percentage is of removals, rounded down: 1 of
    // 6 gives 16%. The index's second counts only until the first removal, which leaves 5 pauses,
    // 2.5 s, shown as 3 s.
    const LinePlan plan{6, 4, 120};
    const Step file{"/data/log/bandrec/2024_0128_115208/BRLog_PS_0001.dmp", 30, false};
    // A folder takes a pause but is no file: after two files and this folder the line says 50% (3
    // of 6 removals), yet 2 of 4 files.
    const Step folder{"/data/log/bandrec/2024_0128_115208", 0, true};
    static const struct {
        const char* name;
        LinePlan plan;
        std::vector<Step> removals;
        // The most characters the text may take: 16 cuts it right after "0 of 4 files".
        size_t width;
        const char* text;
    } kCases[] = {
            {"the start: every pause ahead, and the index's",
             plan,
             {},
             200,
             "0%, 0 of 4 files removed, 0.0 of 12.0 M freed, 4 s left"},
            {"mid-way, a folder no file",
             plan,
             {file, file, folder},
             200,
             "50%, 2 of 4 files removed, 6.0 of 12.0 M freed, 2 s left, in 2024_0128_115208"},
            {"half a second rounds up",
             plan,
             {file, file, folder, file, file},
             200,
             "83%, 4 of 4 files removed, 12.0 of 12.0 M freed, 1 s left, in 2024_0128_115208"},
            {"done: no time left",
             plan,
             {file, file, folder, file, file, folder},
             200,
             "100%, 4 of 4 files removed, 12.0 of 12.0 M freed, in 2024_0128_115208"},
            {"past the plan's removals: counting up",
             plan,
             {file, file, folder, file, file, folder, {"/data/log/bandrec/b/x", 0, false}},
             200,
             "5 files removed, 12.0 M freed, in b"},
            {"past the plan's files, within its removals",
             plan,
             {file, file, file, file, file},
             200,
             "5 files removed, 15.0 M freed, in 2024_0128_115208"},
            {"past the plan's size",
             plan,
             {{"/data/log/bandrec/a/x", 121, false}},
             200,
             "1 file removed, 12.1 M freed, in a"},
            {"a plan of nothing", {}, {}, 200, "0 files removed, 0.0 M freed"},
            {"one file, minutes of pauses",
             {150, 1, 5},
             {},
             200,
             "0%, 0 of 1 file removed, 0.0 of 0.5 M freed, 1 min 16 s left"},
            {"the folder of the last file removed",
             plan,
             {{"/data/log/bandrec/a/x", 9, false}, {"/data/log/bandrec/b/sub/y", 10, false}},
             200,
             "33%, 2 of 4 files removed, 1.9 of 12.0 M freed, 2 s left, in b"},
            {"a path elsewhere names no folder",
             plan,
             {{"/elsewhere/a/x", 10, false}},
             200,
             "16%, 1 of 4 files removed, 1.0 of 12.0 M freed, 3 s left"},
            {"a narrow terminal", plan, {}, 16, "0%, 0 of 4 files"},
            {"control bytes in the folder's name",
             plan,
             {{"/data/log/bandrec/a\x1b[2J\rb\x7f/x", 10, false}},
             200,
             "16%, 1 of 4 files removed, 1.0 of 12.0 M freed, 3 s left, in a\\x1b[2J\\x0db\\x7f"},
    };
    for (const auto& c : kCases) {
        // The counts add up over removed() calls, so no case may reuse a line.
        ProgressLine line(root, c.plan);
        for (const Step& s : c.removals) line.removed(s.path, s.tenthM, s.isFolder);
        EXPECT_EQ(c.text, line.text(c.width)) << c.name;
    }
}

}  // namespace
}  // namespace bandrec::tools
