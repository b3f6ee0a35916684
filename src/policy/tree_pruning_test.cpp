#include "policy/tree_pruning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "support/platform_recorder.h"

namespace bandrec {
namespace {

using namespace std::string_literals;

// `running` goes in as given, so a caller expecting a cut folder name must cut it first.
std::string pruneLine(int before, int after, const std::string& running) {
    return "I BANDREC_CLEAR_LOG: mTreeFolderArray size " + std::to_string(before) +
           ".after deleted " + std::to_string(after) + ", mRunning folder " + running;
}

// The normal list is pruned against the whole tree list before the running folder leaves it, so a
// normal entry equal to the running folder goes too. With R/N, R/A, R/N as the tree, both R/N
// entries go and the record reads 3, then 1.
TEST(TreePruning, SetsRunningFolderApartAndLeavesUnnamedFolders) {
    static const struct {
        const char* name;
        PathList tree;
        PathList normal;
        PathList normalAfter;
        PathList treeAfter;
        const char* running;
    } kCases[] = {
            {"named folders leave the normal list, subfolders stay",
             {"R/A", "R/B", "R/N"},
             {"R/A", "R/A/sub", "R/B", "R/D"},
             {"R/A/sub", "R/D"},
             {"R/A", "R/B"},
             "R/N"},
            {"single tree folder", {"R/A"}, {"R/A", "R/C"}, {"R/C"}, {}, "R/A"},
            {"running folder named twice", {"R/N", "R/A", "R/N"}, {}, {}, {"R/A"}, "R/N"},
            {"running folder also on disk",
             {"R/A", "R/N"},
             {"R/B", "R/N", "R/Z"},
             {"R/B", "R/Z"},
             {"R/A"},
             "R/N"},
            {"only exact text matches",
             {"R/A", "R/N"},
             {"R//A", "R/A/", "r/A", "R/", "R/AA", "R/N\n"},
             {"R//A", "R/A/", "r/A", "R/", "R/AA", "R/N\n"},
             {"R/A"},
             "R/N"},
            {"duplicates in the normal list all leave, order kept",
             {"R/B", "R/N"},
             {"R/E", "R/B", "R/C", "R/B", "R/A"},
             {"R/E", "R/C", "R/A"},
             {"R/B"},
             "R/N"},
    };
    for (const auto& c : kCases) {
        test::resetEvents();
        bandrec_clear_log recycler;
        recycler.mTreeFolderArray = c.tree;
        recycler.mNormalFolderArray = c.normal;
        // R/A is also in the tree list of several cases, so pruning this list by mistake would
        // show.
        recycler.mEEFolderArray = {"R/x_EE_", "R/A"};

        recycler.removeTreeFolderInNomal();

        EXPECT_EQ(c.normalAfter, recycler.mNormalFolderArray) << c.name;
        EXPECT_EQ(c.treeAfter, recycler.mTreeFolderArray) << c.name;
        EXPECT_EQ(PathList{c.running}, recycler.mRunningArray) << c.name;
        EXPECT_EQ((PathList{"R/x_EE_", "R/A"}), recycler.mEEFolderArray) << c.name;
        EXPECT_EQ(std::vector<std::string>{pruneLine(static_cast<int>(c.tree.size()),
                                                     static_cast<int>(c.treeAfter.size()),
                                                     c.running)},
                  test::describedEvents())
                << c.name;
    }
}

TEST(TreePruning, LongRunningFolderIsShownCutAndKeptWhole) {
    // 127 characters are shown whole, 128 lose one and 241 lose 114.
    for (size_t length : {127, 128, 241}) {
        test::resetEvents();
        std::string running = "R/";
        running.resize(length, 'n');
        bandrec_clear_log recycler;
        recycler.mTreeFolderArray = {"R/A", running};
        recycler.mNormalFolderArray = {running, "R/A"};

        recycler.removeTreeFolderInNomal();

        EXPECT_EQ(PathList{running}, recycler.mRunningArray) << length;
        EXPECT_TRUE(recycler.mNormalFolderArray.empty()) << length;
        // The count after is 1 only if the tree entry was matched by its full text; the cut
        // applies to the record alone.
        EXPECT_EQ(std::vector<std::string>{pruneLine(2, 1, running.substr(0, 127))},
                  test::describedEvents())
                << length;
    }
}

TEST(TreePruning, EmptyTreeListTouchesNothing) {
    test::resetEvents();
    bandrec_clear_log recycler;
    recycler.mNormalFolderArray = {"R/A"};

    recycler.removeTreeFolderInNomal();

    EXPECT_EQ(PathList{"R/A"}, recycler.mNormalFolderArray);
    EXPECT_TRUE(recycler.mRunningArray.empty());
    // The early return comes before the log call, so not even a record with zero counts appears.
    EXPECT_TRUE(test::events().empty());
}

// Equal means the same length and the same bytes, an embedded NUL included.
TEST(TreePruning, EraseNamedComparesWholeBytes) {
    // The `s` suffix keeps the bytes after the NUL. Plain literals would all end there, making the
    // first four entries equal.
    PathList list{"R/A"s, "R/A\0B"s, "R/A\0C"s, "R/A"s, "R/a"s};
    eraseNamed(&list, {"R/A\0B"s, "R/A"s});
    EXPECT_EQ((PathList{"R/A\0C"s, "R/a"s}), list);
}

}  // namespace
}  // namespace bandrec
