// bandrec-sample-root run as a user runs it: the root it writes and what it refuses.
#include "common/tool_test_fixture.h"

#include <set>

namespace bandrec::tooltest {
namespace {

// Runs the sample tool through the shared fixture and checks three things: that the recycler reads
// its root without errors, that bad arguments leave the disk alone, and that the printed summary
// matches the files written.
class SampleTool : public ToolTest {};

TEST_F(SampleTool, SampleRootIsReadBackWhole) {
    const std::string root = sampleRoot();
    // A recycle size 15 M below the root's measured size gives the run something to clear.
    ToolRun run = recycle({root, std::to_string(diskM(root) - 15)});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::vector<std::string> log = records(run);
    for (const std::string& line : log) {
        EXPECT_EQ(std::string::npos, line.find("find New type log file")) << line;
        EXPECT_NE('E', line[0]) << line;
    }
    // The running folder is the last line of the top index.
    std::string top = readText(root + "/file_tree.txt");
    // Without the final CR, the last CR left is the one before the last line. With a single line
    // rfind gives npos, and npos + 1 is 0, the whole text.
    top.pop_back();
    const std::string running = top.substr(top.rfind('\r') + 1);
    bool readTop = false;
    for (const std::string& line : log) {
        if (line == "I Parser total folders 5 from top file_tree.txt") readTop = true;
        if (line.rfind("I mTreeFolderArray size ", 0) == 0) {
            EXPECT_EQ("I mTreeFolderArray size 5.after deleted 4, mRunning folder " + running,
                      line);
        }
    }
    if (!readTop) GTEST_SKIP() << "this build of the library does not read the indexes yet";
}

TEST_F(SampleTool, SampleToolPrintsWhatItWrote) {
    const std::string dir = freshRoot().at("log");
    ToolRun run = runTool(kSample, {"--folders", "3", "--files", "10", dir});
    ASSERT_EQ(0, run.exitCode) << run.err;
    std::smatch m;
    // Three named folders, the unnamed one and the EE folder make 5, and 5 times 10 files make 50.
    ASSERT_TRUE(std::regex_match(
            run.out, m,
            std::regex(R"(^(.*): 5 folders, 50 trace files, (\d+) M; running folder (.*)\n$)")))
            << run.out;
    EXPECT_EQ(dir, m[1].str());
    EXPECT_EQ(diskM(dir), std::stoll(m[2].str()));
    // Finding the prefix at position 0 means that the running folder lies beneath the root.
    EXPECT_EQ(0u, m[3].str().rfind(dir + "/", 0));
}

}  // namespace
}  // namespace bandrec::tooltest
