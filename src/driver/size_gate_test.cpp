/*
 * Drives clearLogFolder over temporary log roots and checks what the gate measures, the need it
 * stores and which of its two lines it logs. Log lines and sleeps go into one shared record that
 * resetEvents empties, so the tests read back in order what the driver did. Two helpers rebuild
 * the expected lines, and the recycler's own fields show how far a run got.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/bandrec_clear_log.h"
#include "fs/units.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

// Bytes in one M as sizes are counted here, fewer than 1048576: the 3 GiB cases below measure 3084
// M, where units of 1048576 bytes would give 3072.
constexpr int64_t kMBytes = kTenthMBytes * kTenthMPerM;

std::string noNeed(const std::string& root, long size, long recycle) {
    return "I BANDREC_CLEAR_LOG: clearLogFolder " + root + " size is " + std::to_string(size) +
           " M. Recycle size is " + std::to_string(recycle) + " M,no need clear log";
}

std::string needClear(const std::string& root, int size, int recycle, int need) {
    return "I BANDREC_CLEAR_LOG: clearLogFolder " + root + " size is " + std::to_string(size) +
           " M. Recycle size is " + std::to_string(recycle) + " M, need clear size is " +
           std::to_string(need) + " M.";
}

TEST(SizeGate, DecidesFromRootSizeAndRecycleSize) {
    // The need is the measured size in whole M less the recycle size. Fractions are dropped, so
    // one byte short of 6 M counts as 5 and needs nothing, while a recycle size of -2 turns an
    // empty root into a need of 2.
    static const struct {
        const char* name;
        int64_t rootBytes;
        int recycleSize;
        int need;
    } kCases[] = {
            {"equal", 5 * kMBytes, 5, 0},
            {"one M above", 6 * kMBytes, 5, 1},
            {"just under one M above", 6 * kMBytes - 1, 5, 0},
            {"below", 2 * kMBytes, 40, -38},
            {"empty root, size 0", 0, 0, 0},
            {"recycle size 0", 3 * kMBytes, 0, 3},
            {"negative recycle size", 0, -2, 2},
            {"over 2 GiB, need", int64_t{3} << 30, 3000, 84},
            {"over 2 GiB, no need", int64_t{3} << 30, 4000, -916},
    };
    for (const auto& c : kCases) {
        test::resetEvents();
        test::TempLogRoot root;
        if (c.rootBytes > 0) root.addFile("log/trace", c.rootBytes);
        bandrec_clear_log recycler;
        // A marker value: the gate zeroes this field only once the need is positive, so 77
        // survives a run that ends early.
        recycler.mDeletedSize = 77;

        recycler.clearLogFolder(root.path().c_str(), c.recycleSize);

        // Turns the gate's subtraction round to get the size it must have logged: -38 + 40 = 2 M
        // for "below".
        int size = c.need + c.recycleSize;
        auto events = test::describedEvents();
        ASSERT_FALSE(events.empty()) << c.name;
        if (c.need <= 0) {
            EXPECT_EQ(std::vector<std::string>{noNeed(root.path(), size, c.recycleSize)}, events)
                    << c.name << ": the run ends at the gate";
        } else {
            EXPECT_EQ(needClear(root.path(), size, c.recycleSize, c.need), events[0]) << c.name;
            ASSERT_GE(events.size(), 2u) << c.name;
            EXPECT_EQ("sleep(1)", events[1]) << c.name << ": the passes follow";
        }
        EXPECT_EQ(c.need, recycler.mNeedClearSize) << c.name;
        EXPECT_EQ(c.need <= 0 ? 77 : 0, recycler.mDeletedSize) << c.name;
        EXPECT_TRUE(root.exists("log/trace") || c.rootBytes == 0)
                << c.name << ": nothing removed without a top index";
    }
}

// Compares the unexpanded formats, because %ld and %d print these sizes alike. With 2 M on disk,
// recycle size 1 leaves a need of 1 and recycle size 2 leaves 0, so the loop takes both branches.
TEST(SizeGate, MessagesUseTheirOwnConversions) {
    test::TempLogRoot root;
    root.addFile("log/trace", 2 * kMBytes);
    for (int recycle : {1, 2}) {
        test::resetEvents();
        bandrec_clear_log recycler;
        recycler.clearLogFolder(root.path().c_str(), recycle);
        auto logged = test::events();
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(VTLOG_INFO, logged[0].priority);
        EXPECT_EQ(
                recycle == 2
                        ? "clearLogFolder %s size is %ld M. Recycle size is %ld M,no need clear log"
                        : "clearLogFolder %s size is %d M. Recycle size is %d M, need clear size "
                          "is %d M.",
                logged[0].format);
    }
}

// A root that fails to open does not end the run: it is still measured by its path, which logs
// errno 2 and yields 0, and 0 - 0 passes the gate as no need.
TEST(SizeGate, MissingRootMeasuresZero) {
    test::resetEvents();
    test::TempLogRoot root;
    std::string missing = root.at("absent");
    bandrec_clear_log recycler;

    recycler.clearLogFolder(missing.c_str(), 0);

    EXPECT_EQ((std::vector<std::string>{
                      "E BANDREC_CLEAR_LOG: get the file " + missing + " status, errno=2",
                      noNeed(missing, 0, 0)}),
              test::describedEvents());
}

TEST(SizeGate, GateFillsTheFolderLists) {
    test::resetEvents();
    test::TempLogRoot root;
    root.addFile("A/trace", 3 * kMBytes);
    root.addFolder("B_EE");
    bandrec_clear_log recycler;

    // The need is 3 - 1 = 2, so the run goes past the gate, and both lists must still hold their
    // folders afterwards.
    recycler.clearLogFolder(root.path().c_str(), 1);

    EXPECT_EQ(PathList{root.at("A")}, recycler.mNormalFolderArray);
    EXPECT_EQ(PathList{root.at("B_EE")}, recycler.mEEFolderArray);
}

}  // namespace
}  // namespace bandrec
