#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "driver/bandrec_clear_log.h"
#include "fs/units.h"
#include "support/child_process.h"
#include "support/faulty_file_system.h"
#include "support/listed_folder.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::TempLogRoot;

const std::string kD = "D BANDREC_CLEAR_LOG: ";
const std::string kI = "I BANDREC_CLEAR_LOG: ";
const std::string kE = "E BANDREC_CLEAR_LOG: ";
const std::string kPause = "usleep(500000)";

class RemovalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::resetEvents();
        mRecycler.setLogRoot(mRoot.path().c_str());
        mRecycler.mNeedClearSize = 100000;  // a budget no test reaches unless it says so
        mRecycler.mDeletedSize = 0;
    }

    TempLogRoot mRoot;
    bandrec_clear_log mRecycler;
};

// A listed "x.dmp.dmp" stands for the file "x.dmp"; only when that is missing is the listed
// name itself removed.
TEST_F(RemovalTest, ListedFileRemovesTheShortNameFirst) {
    static const struct {
        const char* name;
        bool shortOnDisk;
        bool fullOnDisk;
        const char* removed;  // nullptr: nothing
    } kCases[] = {
            {"both", true, true, "A/x.dmp"},
            {"short only", true, false, "A/x.dmp"},
            {"full only", false, true, "A/x.dmp.dmp"},
            {"neither", false, false, nullptr},
    };
    for (const auto& c : kCases) {
        SetUp();
        mRoot.addFolder("A");
        if (c.shortOnDisk) mRoot.addFile("A/x.dmp", 3 * kTenthMBytes);
        if (c.fullOnDisk) mRoot.addFile("A/x.dmp.dmp", 5 * kTenthMBytes);

        int size = mRecycler.removeFileAndGetSize(mRoot.at("A/x.dmp.dmp").c_str());

        std::vector<std::string> expected;
        if (c.removed != nullptr) {
            expected = {kD + "removeFileAndGetSize Remove File:" + mRoot.at(c.removed), kPause};
        }
        EXPECT_EQ(expected, test::describedEvents()) << c.name;
        EXPECT_EQ(c.removed == nullptr ? 0 : c.shortOnDisk ? 3 : 5, size) << c.name;
        EXPECT_FALSE(c.removed != nullptr && mRoot.exists(c.removed)) << c.name;
        EXPECT_EQ(c.fullOnDisk && c.shortOnDisk, mRoot.exists("A/x.dmp.dmp")) << c.name;
        EXPECT_EQ(0, mRecycler.mDeletedSize) << c.name << ": only the caller adds";
        mRoot.~TempLogRoot();
        new (&mRoot) TempLogRoot();
    }
}

TEST_F(RemovalTest, PathTooShortForAMarkerStandsForItself) {
    char* cwd = getcwd(nullptr, 0);
    ASSERT_EQ(0, chdir(mRoot.path().c_str()));
    mRoot.addFile("r/x", 2 * kTenthMBytes);
    mRecycler.setLogRoot("r");

    EXPECT_EQ(2, mRecycler.removeFileAndGetSize("r/x"));

    EXPECT_EQ((std::vector<std::string>{kD + "removeFileAndGetSize Remove File:r/x", kPause}),
              test::describedEvents());
    EXPECT_FALSE(mRoot.exists("r/x"));
    ASSERT_EQ(0, chdir(cwd));
    free(cwd);
}

TEST_F(RemovalTest, ClearLogsOnAFileRemovesItWithoutBudgetCheck) {
    std::string file = mRoot.addFile("A/trace.dmp", 120 * kTenthMBytes);
    mRecycler.mNeedClearSize = 1;

    EXPECT_EQ(120, mRecycler.clearLogs(file.c_str(), true));

    EXPECT_EQ((std::vector<std::string>{kD + "clearLogs Remove File:" + file + ".", kPause}),
              test::describedEvents());
    EXPECT_EQ(120, mRecycler.mDeletedSize);
    EXPECT_FALSE(mRoot.exists("A/trace.dmp"));
    EXPECT_TRUE(mRoot.exists("A"));
}

TEST_F(RemovalTest, ClearLogsRemovesATreeDepthFirst) {
    std::string folder = mRoot.addFile("A/one", 2 * kTenthMBytes);
    mRoot.addFile("A/two", 3 * kTenthMBytes);
    mRoot.addFile("A/sub/three", 4 * kTenthMBytes);

    EXPECT_EQ(9, mRecycler.clearLogs(mRoot.at("A").c_str(), true));

    EXPECT_EQ(9, mRecycler.mDeletedSize);
    EXPECT_FALSE(mRoot.exists("A"));
    EXPECT_TRUE(mRoot.exists(""));
    // Each file: its line, a budget check, a pause. The subfolder's walk adds none of its own.
    auto events = test::describedEvents();
    ASSERT_EQ(9u, events.size());
    std::vector<std::string> removed;
    for (size_t i = 0; i < events.size(); i += 3) {
        removed.push_back(events[i]);
        EXPECT_EQ(0u, events[i].rfind(kD + "clearLogs Remove File:", 0)) << events[i];
        EXPECT_EQ(0u, events[i + 1].rfind(kI + "Clean brlog size is 0 M", 0)) << events[i + 1];
        EXPECT_EQ(kPause, events[i + 2]);
    }
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(
            (std::vector<std::string>{kD + "clearLogs Remove File:" + mRoot.at("A/one") + ".",
                                      kD + "clearLogs Remove File:" + mRoot.at("A/sub/three") + ".",
                                      kD + "clearLogs Remove File:" + mRoot.at("A/two") + "."}),
            removed);
}

TEST_F(RemovalTest, WithoutCheckTheTopLevelNeverAsks) {
    mRoot.addFile("A/one", 200 * kTenthMBytes);
    mRecycler.mNeedClearSize = 1;

    EXPECT_EQ(200, mRecycler.clearLogs(mRoot.at("A").c_str(), false));

    EXPECT_EQ((std::vector<std::string>{kD + "clearLogs Remove File:" + mRoot.at("A/one") + ".",
                                        kPause}),
              test::describedEvents());
    EXPECT_FALSE(mRoot.exists("A"));
}

TEST_F(RemovalTest, BudgetMetOnTheLastFileRemovesTheFolder) {
    mRoot.addFile("A/only", 110 * kTenthMBytes);
    mRecycler.mNeedClearSize = 1;

    EXPECT_TRUE(mRecycler.removeAllFileInFolder(mRoot.at("A").c_str(), true));

    EXPECT_EQ((std::vector<std::string>{kD + "clearLogs Remove File:" + mRoot.at("A/only") + ".",
                                        kI + "Clean brlog size is 11 M",
                                        kI + "Clean brlog size is 11 M"}),
              test::describedEvents())
            << "no pause after the file that met the budget";
    EXPECT_FALSE(mRoot.exists("A"));
}

TEST_F(RemovalTest, BudgetMetWithEntriesLeftKeepsTheFolder) {
    mRoot.addFile("A/big1", 110 * kTenthMBytes);
    mRoot.addFile("A/big2", 110 * kTenthMBytes);
    mRecycler.mNeedClearSize = 1;

    EXPECT_TRUE(mRecycler.removeAllFileInFolder(mRoot.at("A").c_str(), true));

    EXPECT_EQ(110, mRecycler.mDeletedSize);
    EXPECT_EQ(1u, test::listTree(mRoot.at("A")).size());
    auto events = test::describedEvents();
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(kI + "Clean brlog size is 11 M", events[1]);
    EXPECT_EQ(kI + "Clean brlog size is 11 M", events[2]);
}

TEST_F(RemovalTest, NestedWalkStopsAndTheLevelAboveGoesOn) {
    // One nested folder meets the budget; its parent may then remove one more file.
    mRoot.addFile("A/sub/s1", 110 * kTenthMBytes);
    mRoot.addFile("A/sub/s2", 110 * kTenthMBytes);
    mRoot.addFile("A/top", 1 * kTenthMBytes);
    mRecycler.mNeedClearSize = 1;

    mRecycler.clearLogs(mRoot.at("A").c_str(), true);

    EXPECT_TRUE(mRoot.exists("A"));
    EXPECT_FALSE(mRoot.exists("A/top")) << "the level above removed its next file";
    EXPECT_EQ(1u, test::listTree(mRoot.at("A/sub")).size());
}

TEST_F(RemovalTest, RemoveAllChecksTheBudgetOnceMore) {
    mRecycler.mNeedClearSize = 1;
    EXPECT_FALSE(mRecycler.removeAllFileInFolder(mRoot.at("missing").c_str(), true));
    EXPECT_EQ((std::vector<std::string>{kI + "Clean brlog size is 0 M"}), test::describedEvents());
}

TEST_F(RemovalTest, FolderQueries) {
    mRoot.addFolder("empty");
    mRoot.addFile("plain/t.BIN", 0);
    mRoot.addFile("bin/t.bin", 0);
    mRoot.addFile("bintmp/a.bin.tmp", 0);
    mRoot.addFolder("binsub/x.binx");
    mRoot.addFile("file", 0);
    static const struct {
        const char* path;
        bool empty;
        int bin;
    } kCases[] = {
            {"empty", true, -1},    {"plain", false, -1}, {"bin", false, 1},
            {"bintmp", false, 1},   {"binsub", false, 1}, {"file", false, -1},
            {"missing", false, -1},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.empty, mRecycler.isFolderEmpty(mRoot.at(c.path).c_str())) << c.path;
        EXPECT_EQ(c.bin, mRecycler.findBinInFolder(mRoot.at(c.path).c_str())) << c.path;
    }
    EXPECT_TRUE(test::events().empty());
}

TEST_F(RemovalTest, OverlongChildIsSkipped) {
    std::string folderName(200 - mRoot.path().size() - 1, 'd');
    std::string folder = mRoot.addFolder(folderName);
    std::string tooLong(255 - folder.size(), 'g');
    mRoot.addFile(folderName + "/" + tooLong, 5 * kTenthMBytes);

    EXPECT_EQ(0, mRecycler.clearLogs(folder.c_str(), true));

    EXPECT_EQ((std::vector<std::string>{kE + "opendir path overflow! Path: " + folder +
                                        ", dirname: " + tooLong}),
              test::describedEvents());
    EXPECT_TRUE(mRoot.exists(folderName + "/" + tooLong));
}

// The ".bin" and emptiness tests read names only: an entry whose path would pass 255
// characters still holds ".bin" and still fills its folder, and neither test writes a record.
// A listing that fails is still named.
TEST_F(RemovalTest, FolderQueriesReadNamesOnly) {
    const std::string folderName(220 - mRoot.path().size() - 1, 'd');
    const std::string folder = mRoot.addFolder(folderName);
    const std::string longBin = std::string(255 - folder.size(), 'g') + ".bin";
    const std::string longPlain(255 - folder.size(), 'p');
    const struct {
        const char* name;
        std::string entry;  // the folder's one entry
        int bin;
    } kCases[] = {
            {"a long .bin entry", longBin, 1},
            {"a long entry without .bin", longPlain, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        mRoot.clear();
        mRoot.addFile(folderName + "/" + c.entry, 0);
        ASSERT_GT(folder.size() + 1 + c.entry.size(), kMaxPathLength - 1);
        test::resetEvents();
        EXPECT_EQ(c.bin, mRecycler.findBinInFolder(folder.c_str()));
        EXPECT_FALSE(mRecycler.isFolderEmpty(folder.c_str()));
        EXPECT_TRUE(test::events().empty());
    }

    test::FaultyFileSystem failing;
    // Both tests list the open folder again, as "." beneath it.
    failing.failListing(".", 2, EIO);
    bandrec_clear_log recycler(failing);
    recycler.setLogRoot(mRoot.path().c_str());
    test::resetEvents();
    EXPECT_EQ(-1, recycler.findBinInFolder(folder.c_str()));
    EXPECT_FALSE(recycler.isFolderEmpty(folder.c_str()));
    const std::string failed = kE + "read folder " + folder + " failed, errno=5";
    EXPECT_EQ((std::vector<std::string>{failed, failed}), test::describedEvents());
}

// Whatever an index names, nothing outside the root changes.
TEST_F(RemovalTest, HostileTargetsNeverLeaveTheRoot) {
    TempLogRoot outside;
    outside.addFile("keep/x.dmp", 30 * kTenthMBytes);
    outside.addFile("keep/x.dmp.dmp", 30 * kTenthMBytes);
    outside.addFile("keep/sub/y", 30 * kTenthMBytes);
    const std::string outsideBefore = test::fingerprintTree(outside.path());
    const std::string o = outside.path();
    const std::string r = mRoot.path();

    enum Op { kRemoveListed, kClearLogs };
    const struct {
        const char* name;
        Op op;
        std::string path;
        std::string refused;             // the target named in the refusal, or "" for none
        std::vector<std::string> extra;  // other events expected
    } kCases[] = {
            {"absolute outside", kRemoveListed, o + "/keep/x.dmp.dmp", o + "/keep/x.dmp", {}},
            {"dot-dot",
             kRemoveListed,
             r + "/A/../../" + o.substr(o.rfind('/') + 1) + "/keep/x.dmp.dmp",
             r + "/A/../../" + o.substr(o.rfind('/') + 1) + "/keep/x.dmp",
             {}},
            {"system", kClearLogs, "/system/bin", "/system/bin", {}},
            {"the root itself", kClearLogs, r, r, {}},
            {"the root with a slash", kClearLogs, r + "/", r + "/", {}},
            {"the root with a dot", kClearLogs, r + "/.", r + "/.", {}},
            {"link as parent", kRemoveListed, r + "/L/x.dmp.dmp", r + "/L/x.dmp", {}},
            {"link as folder parent", kClearLogs, r + "/L/sub", r + "/L/sub", {}},
            {"link as the folder",
             kClearLogs,
             r + "/L",
             "",
             {kD + "clearLogs Remove File:" + r + "/L.", kPause}},
            {"link inside a folder", kClearLogs, r + "/F", "", {}},
    };
    for (const auto& c : kCases) {
        SetUp();
        mRoot.addLink("L", o + "/keep");
        mRoot.addLink("F/inner", o + "/keep");
        int returned = c.op == kRemoveListed ? mRecycler.removeFileAndGetSize(c.path.c_str())
                                             : mRecycler.clearLogs(c.path.c_str(), false);

        EXPECT_EQ(0, returned) << c.name;
        EXPECT_EQ(outsideBefore, test::fingerprintTree(outside.path())) << c.name;
        auto events = test::describedEvents();
        if (!c.refused.empty()) {
            EXPECT_EQ((std::vector<std::string>{kE + "Refuse to remove " + c.refused +
                                                ": outside log root"}),
                      events)
                    << c.name;
            EXPECT_TRUE(mRoot.exists("L")) << c.name;
        } else if (!c.extra.empty()) {
            EXPECT_EQ(c.extra, events) << c.name;
            EXPECT_FALSE(mRoot.exists("L")) << c.name << ": the link itself goes";
        } else {
            EXPECT_FALSE(mRoot.exists("F")) << c.name << ": folder and link inside it go";
        }
        EXPECT_TRUE(mRoot.exists("")) << c.name;
        unlink(mRoot.at("L").c_str());
        unlink(mRoot.at("F/inner").c_str());
        rmdir(mRoot.at("F").c_str());
    }
}

// A folder swapped for a link while it is being removed must not lead the walk outside.
TEST_F(RemovalTest, FolderSwappedForALinkDuringRemoval) {
    TempLogRoot outside;
    for (int i = 0; i < 5; ++i) outside.addFile("keep/f" + std::to_string(i), kTenthMBytes);
    const std::string before = test::fingerprintTree(outside.path());
    const std::string sub = mRoot.at("A/sub");
    const std::string parked = mRoot.at("A/parked");

    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < 20; ++i) mRoot.addFile("A/sub/f" + std::to_string(i), 0);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop.load()) {
                if (rename(sub.c_str(), parked.c_str()) == 0) {
                    symlink((outside.path() + "/keep").c_str(), sub.c_str());
                    for (int spin = 0; spin < 50; ++spin) std::this_thread::yield();
                    unlink(sub.c_str());
                    rename(parked.c_str(), sub.c_str());
                }
                for (int spin = 0; spin < 50; ++spin) std::this_thread::yield();
            }
        });
        mRecycler.clearLogs(mRoot.at("A").c_str(), false);
        stop = true;
        swapper.join();
        ASSERT_EQ(before, test::fingerprintTree(outside.path())) << "round " << round;
        unlink(sub.c_str());
        test::resetEvents();
    }
}

// The same swap at the worst moment: after the listing said "folder", before it is opened.
TEST(RemovalFaultTest, FolderSwappedForALinkAfterListing) {
    test::resetEvents();
    TempLogRoot root;
    TempLogRoot outside;
    outside.addFile("keep/f", kTenthMBytes);
    const std::string before = test::fingerprintTree(outside.path());
    root.addFile("A/sub/f", 0);
    test::FaultyFileSystem fs;
    fs.beforeOpen("sub", [&] {
        rename(root.at("A/sub").c_str(), root.at("parked").c_str());
        symlink((outside.path() + "/keep").c_str(), root.at("A/sub").c_str());
    });
    bandrec_clear_log recycler(fs);
    recycler.setLogRoot(root.path().c_str());
    recycler.mNeedClearSize = 1000;

    recycler.clearLogs(root.at("A").c_str(), false);

    EXPECT_EQ(before, test::fingerprintTree(outside.path()));
    EXPECT_FALSE(root.exists("A")) << "the link was removed as a link, then the folder";
    EXPECT_TRUE(root.exists("parked/f"));
}

// Failures are real only for an unprivileged user, so these run in a forked child that has
// given up root; the child reports its events and counters on a pipe.
using test::runUnprivileged;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

TEST_F(RemovalTest, FailedRemovalCountsNothing) {
    std::string locked = mRoot.addFile("A/locked/x.dmp", 40 * kTenthMBytes);
    mRoot.addFile("A/free", 20 * kTenthMBytes);
    chmod(mRoot.path().c_str(), 0755);
    chmod(mRoot.at("A").c_str(), 0777);
    chmod(mRoot.at("A/locked").c_str(), 0555);

    std::string listed = runUnprivileged([&] {
        test::resetEvents();
        int size = mRecycler.removeFileAndGetSize((locked + ".dmp").c_str());
        return joined(test::describedEvents()) + "size=" + std::to_string(size);
    });
    EXPECT_EQ(kD + "removeFileAndGetSize Remove File:" + locked + "\n" + kE + "remove " + locked +
                      " failed, errno=" + std::to_string(EACCES) + "\n" + kPause + "\nsize=0",
              listed);

    std::string tree = runUnprivileged([&] {
        test::resetEvents();
        mRecycler.mDeletedSize = 0;
        int sum = mRecycler.clearLogs(mRoot.at("A").c_str(), false);
        return joined(test::describedEvents()) + "sum=" + std::to_string(sum) +
               " deleted=" + std::to_string(mRecycler.mDeletedSize);
    });
    EXPECT_NE(std::string::npos,
              tree.find(kE + "remove " + locked + " failed, errno=" + std::to_string(EACCES) +
                        "\n" + kI + "Clean brlog size is 0 M\n" + kPause + "\n"))
            << tree;
    EXPECT_NE(std::string::npos, tree.find(kD + "clearLogs Remove File:" + mRoot.at("A/free")))
            << tree;
    EXPECT_NE(std::string::npos, tree.find("sum=20 deleted=20")) << tree;
    EXPECT_TRUE(mRoot.exists("A/locked/x.dmp"));
    EXPECT_FALSE(mRoot.exists("A/free"));
    chmod(mRoot.at("A/locked").c_str(), 0755);
}

// Removals that meet a failing call, one row each: the fault, where it strikes, what the removal
// writes (exactly, or for a whole run a stretch of its records), what it answers, what it counts
// and what stays on disk. "@" in a record stands for the root.
enum class Removing {
    kListedFile,     // removeFileAndGetSize of "<target>.dmp"
    kWalk,           // clearLogs(target, true)
    kFolderOfFiles,  // removeAllFileInFolder(target, true)
    kWholeRun,       // clearLogFolder of the root, recycle size 0
};

using Op = test::FaultyFileSystem::Op;
constexpr Op kOpenAt = test::FaultyFileSystem::kOpenAt;
constexpr Op kStatAt = test::FaultyFileSystem::kStatAt;
constexpr Op kUnlinkAt = test::FaultyFileSystem::kUnlinkAt;

// One row, made by its setters: what a removal meets, and all it must do then.
struct RemovalFault {
    RemovalFault(const char* name, void (*build)(TempLogRoot&), Op op, const char* on, int error)
        : name(name), build(build), op(op), on(on), error(error) {}

    RemovalFault& removing(Removing what, const char* path) {
        how = what;
        target = path;
        return *this;
    }
    RemovalFault& budget(int32_t m) {
        needM = m;
        return *this;
    }
    RemovalFault& writes(std::vector<std::string> stream) {
        records = std::move(stream);
        return *this;
    }
    // A whole run: writes the stretch `stream` somewhere, and no pause right after it.
    RemovalFault& writesNoPauseAfter(std::vector<std::string> stream) {
        records = std::move(stream);
        noPauseAfter = true;
        return *this;
    }
    RemovalFault& neverWrites(std::string record) {
        absent.push_back(std::move(record));
        return *this;
    }
    RemovalFault& leaves(std::vector<const char*> there, std::vector<const char*> removed) {
        stays = std::move(there);
        gone = std::move(removed);
        return *this;
    }

    const char* name;
    void (*build)(TempLogRoot&);
    Op op;
    const char* on;  // the last path component the fault strikes
    int error;
    Removing how = Removing::kWholeRun;
    const char* target = "";  // relative to the root
    int32_t needM = test::kNeverEnough;
    std::vector<std::string> records;  // the whole stream, or for a whole run a stretch of it
    std::vector<std::string> absent;   // records a whole run must not write
    bool noPauseAfter = false;
    // Every row's removal fails or finds its entry gone, so it answers 0 (the size, the sum, or
    // "not enough") and counts nothing.
    std::vector<const char*> stays;
    std::vector<const char*> gone;
};

void fileInA(TempLogRoot& root) {
    root.addFile("A/x.dmp", 40 * kTenthMBytes);
}
void subHoldingAFile(TempLogRoot& root) {
    root.addFile("A/sub/x.dmp", 0);
}
void emptySub(TempLogRoot& root) {
    root.addFolder("A/sub");
}
void stuckFile(TempLogRoot& root) {
    root.addFile("A/stuck", 40 * kTenthMBytes);
}
// A log folder E of two trace files, and the running folder R.
void logFolderE(TempLogRoot& root) {
    for (const std::string folder : {"E", "R"}) {
        root.writeIndex(folder + "/file_tree.txt",
                        test::listedFiles(root, folder, {"BRLog_PS_0", "BRLog_PS_1"}, 30));
    }
    root.writeIndex("file_tree.txt", {root.at("R")});
}

// A whole run's row for an emptied folder whose rmdir fails with `error`: named, with no pause
// after it, unless the folder still holds something (ENOTEMPTY, EEXIST), which is no failure.
RemovalFault emptiedFolderFails(const char* name, int error) {
    const std::string record = kE + "remove @/E failed, errno=" + std::to_string(error);
    RemovalFault row(name, logFolderE, kUnlinkAt, "E", error);
    row.leaves({"E"}, {"E/BRLog_PS_0.dmp", "E/BRLog_PS_1.dmp"});
    return error == ENOTEMPTY || error == EEXIST ? row.neverWrites(record)
                                                 : row.writesNoPauseAfter({record});
}

// A listed file whose unlink fails with `error`: named with its errno, paced as any removal.
RemovalFault listedFileFails(const char* name, int error) {
    return RemovalFault(name, fileInA, kUnlinkAt, "x.dmp", error)
            .removing(Removing::kListedFile, "A/x.dmp")
            .writes({kD + "removeFileAndGetSize Remove File:@/A/x.dmp",
                     kE + "remove @/A/x.dmp failed, errno=" + std::to_string(error), kPause})
            .leaves({"A/x.dmp"}, {});
}

const std::vector<RemovalFault>& removalFaults() {
    static const std::vector<RemovalFault> kRows = {
            // A target whose folder cannot be opened is a failed removal, named and paced as
            // one, whether a listed file or a walk's target.
            RemovalFault("listed file, its folder cannot be opened", fileInA, kOpenAt, "A", EMFILE)
                    .removing(Removing::kListedFile, "A/x.dmp")
                    .writes({kD + "removeFileAndGetSize Remove File:@/A/x.dmp",
                             kE + "remove @/A/x.dmp failed, errno=24", kPause})
                    .leaves({"A/x.dmp"}, {}),
            RemovalFault("walk's target, its folder cannot be opened", fileInA, kOpenAt, "A",
                         EMFILE)
                    .removing(Removing::kWalk, "A/x.dmp")
                    .writes({kE + "remove @/A/x.dmp failed, errno=24", kPause})
                    .leaves({"A/x.dmp"}, {}),
            // A subfolder of a walk that will not open is removed as it is, as a directory: one
            // that still holds something stays with an ENOTEMPTY record, an empty one goes; the
            // pause follows either attempt, and the walk goes on.
            RemovalFault("subfolder that cannot be opened, holding a file", subHoldingAFile,
                         kOpenAt, "sub", EACCES)
                    .removing(Removing::kWalk, "A")
                    .writes({kE + "remove @/A/sub failed, errno=39", kPause})
                    .leaves({"A", "A/sub", "A/sub/x.dmp"}, {}),
            RemovalFault("subfolder that cannot be opened, empty", emptySub, kOpenAt, "sub", EACCES)
                    .removing(Removing::kWalk, "A")
                    .writes({kD + "clearLogs Remove File:@/A/sub.", kPause})
                    .leaves({}, {"A/sub", "A"}),
            // A file of a folder's walk that cannot be unlinked counts nothing; the walk goes on
            // and the budget is asked once more at its end.
            RemovalFault("file of a folder that cannot be unlinked", stuckFile, kUnlinkAt, "stuck",
                         EROFS)
                    .removing(Removing::kFolderOfFiles, "A")
                    .budget(1)
                    .writes({kE + "remove @/A/stuck failed, errno=30",
                             kI + "Clean brlog size is 0 M", kPause,
                             kI + "Clean brlog size is 0 M"})
                    .leaves({"A/stuck"}, {}),
            // A file of a walk whose status cannot be read is named, measures 0 and is removed
            // all the same.
            RemovalFault("walk's file whose status fails", stuckFile, kStatAt, "stuck", EIO)
                    .removing(Removing::kFolderOfFiles, "A")
                    .budget(1)
                    .writes({kE + "get the file @/A/stuck status, errno=5",
                             kD + "clearLogs Remove File:@/A/stuck.",
                             kI + "Clean brlog size is 0 M", kPause,
                             kI + "Clean brlog size is 0 M"})
                    .leaves({}, {"A/stuck", "A"}),
            listedFileFails("listed file that is busy", EBUSY),
            listedFileFails("listed file that may not be removed", EPERM),
            listedFileFails("listed file, the disk failing", EIO),
            // Between the measurement and the removal another process may remove the file:
            // nothing of it was freed by this run, so nothing counts, and nothing failed either.
            RemovalFault("listed file removed by another", fileInA, kUnlinkAt, "x.dmp", ENOENT)
                    .removing(Removing::kListedFile, "A/x.dmp")
                    .budget(1000)
                    .writes({kD + "removeFileAndGetSize Remove File:@/A/x.dmp", kPause}),
            RemovalFault("walk's file removed by another", fileInA, kUnlinkAt, "x.dmp", ENOENT)
                    .removing(Removing::kWalk, "A/x.dmp")
                    .budget(1000)
                    .writes({kD + "clearLogs Remove File:@/A/x.dmp.", kPause}),
            // The last step of a removal walk, the emptied folder's rmdir.
            emptiedFolderFails("emptied folder, EACCES", EACCES),
            emptiedFolderFails("emptied folder, EPERM", EPERM),
            emptiedFolderFails("emptied folder, EBUSY", EBUSY),
            emptiedFolderFails("emptied folder, EROFS", EROFS),
            emptiedFolderFails("emptied folder still holding something, ENOTEMPTY", ENOTEMPTY),
            emptiedFolderFails("emptied folder still holding something, EEXIST", EEXIST),
    };
    return kRows;
}

std::string rooted(const std::string& record, const std::string& root) {
    std::string out = record;
    for (size_t at = 0; (at = out.find('@', at)) != std::string::npos; at += root.size()) {
        out.replace(at, 1, root);
    }
    return out;
}

TEST(RemovalFaultTest, EachFaultIsNamedCountedAndLeavesWhatItMust) {
    for (const RemovalFault& c : removalFaults()) {
        SCOPED_TRACE(c.name);
        test::resetEvents();
        TempLogRoot root;
        c.build(root);
        test::FaultyFileSystem fs;
        fs.failOn(c.op, c.on, c.error);
        bandrec_clear_log recycler(fs);
        test::prepareRecycler(recycler, root, c.needM);

        const std::string target = root.at(c.target);
        int answer = 0;
        switch (c.how) {
            case Removing::kListedFile:
                answer = recycler.removeFileAndGetSize((target + ".dmp").c_str());
                break;
            case Removing::kWalk:
                answer = recycler.clearLogs(target.c_str(), true);
                break;
            case Removing::kFolderOfFiles:
                answer = recycler.removeAllFileInFolder(target.c_str(), true);
                break;
            case Removing::kWholeRun:
                recycler.clearLogFolder(root.path().c_str(), 0);
                break;
        }

        const std::vector<std::string> events = test::describedEvents();
        std::vector<std::string> records;
        for (const std::string& r : c.records) records.push_back(rooted(r, root.path()));
        if (c.how != Removing::kWholeRun) {
            EXPECT_EQ(records, events);
            EXPECT_EQ(0, answer);
            EXPECT_EQ(0, recycler.mDeletedSize);
        } else {
            const auto at =
                    std::search(events.begin(), events.end(), records.begin(), records.end());
            EXPECT_TRUE(records.empty() || at != events.end()) << "no stretch " << records.front();
            const auto after = at + static_cast<ptrdiff_t>(records.size());
            if (c.noPauseAfter && at != events.end() && after != events.end()) {
                EXPECT_NE(kPause, *after);
            }
            for (const std::string& r : c.absent) {
                EXPECT_EQ(events.end(),
                          std::find(events.begin(), events.end(), rooted(r, root.path())));
            }
        }
        for (const char* path : c.stays) EXPECT_TRUE(root.exists(path)) << path << " stays";
        for (const char* path : c.gone) EXPECT_FALSE(root.exists(path)) << path << " goes";
    }
}

// Removals in one folder resolve it once; the folder is kept open, not opened again per file.
TEST(RemovalFolderReuse, FolderIsOpenedOncePerRunOfRemovals) {
    test::resetEvents();
    TempLogRoot root;
    for (int i = 0; i < 10; ++i) root.addFile("A/x" + std::to_string(i) + ".dmp", kTenthMBytes);
    root.addFile("B/y.dmp", kTenthMBytes);
    test::FaultyFileSystem fs;
    bandrec_clear_log recycler(fs);
    recycler.setLogRoot(root.path().c_str());

    EXPECT_EQ(1, recycler.removeFileAndGetSize(root.at("A/x0.dmp.dmp").c_str()));
    const int opens = fs.calls(test::FaultyFileSystem::kOpenAt);
    for (int i = 1; i < 10; ++i) {
        const std::string listed = root.at("A/x" + std::to_string(i) + ".dmp.dmp");
        EXPECT_EQ(1, recycler.removeFileAndGetSize(listed.c_str())) << i;
    }
    EXPECT_EQ(opens, fs.calls(test::FaultyFileSystem::kOpenAt));
    // Another folder, then back: each is opened again, and both removals happen.
    EXPECT_EQ(1, recycler.removeFileAndGetSize(root.at("B/y.dmp.dmp").c_str()));
    root.addFile("A/z.dmp", kTenthMBytes);
    EXPECT_EQ(1, recycler.removeFileAndGetSize(root.at("A/z.dmp.dmp").c_str()));
    EXPECT_EQ(std::vector<std::string>{}, test::listTree(root.at("A")));
    EXPECT_FALSE(root.exists("B/y.dmp"));
}

// A folder kept open from an earlier removal that has since been moved out of the root and
// replaced, by a link or by a new folder, is never removed through.
TEST(RemovalFolderReuse, FolderMovedAwayBetweenRemovals) {
    enum Replacement { kLink, kNewFolder, kNothing };
    for (Replacement replacement : {kLink, kNewFolder, kNothing}) {
        test::resetEvents();
        TempLogRoot root;
        TempLogRoot outside;
        root.addFile("A/x1.dmp", kTenthMBytes);
        root.addFile("A/x2.dmp", 2 * kTenthMBytes);
        outside.addFile("keep/x2.dmp", 3 * kTenthMBytes);
        bandrec_clear_log recycler;
        recycler.setLogRoot(root.path().c_str());
        ASSERT_EQ(1, recycler.removeFileAndGetSize(root.at("A/x1.dmp.dmp").c_str()));

        ASSERT_EQ(0, rename(root.at("A").c_str(), outside.at("moved").c_str()));
        if (replacement == kLink) root.addLink("A", outside.at("keep"));
        if (replacement == kNewFolder) root.addFile("A/x2.dmp", 4 * kTenthMBytes);
        const std::string before = test::fingerprintTree(outside.path());
        test::resetEvents();

        const int size = recycler.removeFileAndGetSize(root.at("A/x2.dmp.dmp").c_str());

        EXPECT_EQ(before, test::fingerprintTree(outside.path())) << replacement;
        EXPECT_TRUE(outside.exists("moved/x2.dmp")) << replacement;
        std::vector<std::string> expected;
        if (replacement == kLink) {
            expected = {kE + "Refuse to remove " + root.at("A/x2.dmp") + ": outside log root"};
        } else if (replacement == kNewFolder) {
            expected = {kD + "removeFileAndGetSize Remove File:" + root.at("A/x2.dmp"), kPause};
        }
        EXPECT_EQ(expected, test::describedEvents()) << replacement;
        EXPECT_EQ(replacement == kNewFolder ? 4 : 0, size) << replacement;
        EXPECT_FALSE(replacement == kNewFolder && root.exists("A/x2.dmp")) << replacement;
    }
}

// A folder removed whole and made again under the same name is a new folder: removals go to
// it, not to the removed one still open.
TEST(RemovalFolderReuse, FolderRemovedAndMadeAgain) {
    test::resetEvents();
    TempLogRoot root;
    root.addFile("A/sub/x1.dmp", kTenthMBytes);
    bandrec_clear_log recycler;
    recycler.setLogRoot(root.path().c_str());
    recycler.mNeedClearSize = 100000;
    ASSERT_EQ(1, recycler.removeFileAndGetSize(root.at("A/sub/x1.dmp.dmp").c_str()));
    recycler.clearLogs(root.at("A").c_str(), true);
    ASSERT_FALSE(root.exists("A"));
    root.addFile("A/sub/x2.dmp", 2 * kTenthMBytes);
    test::resetEvents();

    EXPECT_EQ(2, recycler.removeFileAndGetSize(root.at("A/sub/x2.dmp.dmp").c_str()));

    EXPECT_EQ((std::vector<std::string>{
                      kD + "removeFileAndGetSize Remove File:" + root.at("A/sub/x2.dmp"), kPause}),
              test::describedEvents());
    EXPECT_FALSE(root.exists("A/sub/x2.dmp"));
}

}  // namespace
}  // namespace bandrec

namespace bandrec {
namespace {

// A run resolves its root once: a root path renamed and pointed elsewhere mid-run never leads
// its removals out of the folder it started in.
TEST(RemovalFaultTest, RootSwappedForALinkMidRun) {
    test::resetEvents();
    TempLogRoot base;
    TempLogRoot outside;
    outside.addFile("A/x2.dmp", kTenthMBytes);
    const std::string outsideBefore = test::fingerprintTree(outside.path());
    base.addFile("log/A/x1.dmp", kTenthMBytes);
    base.addFile("log/A/x2.dmp", kTenthMBytes);
    const std::string root = base.at("log");
    bandrec_clear_log recycler;
    recycler.setLogRoot(root.c_str());

    EXPECT_EQ(1, recycler.removeFileAndGetSize((root + "/A/x1.dmp.dmp").c_str()));
    ASSERT_EQ(0, rename(root.c_str(), base.at("moved").c_str()));
    ASSERT_EQ(0, symlink(outside.path().c_str(), root.c_str()));
    EXPECT_EQ(1, recycler.removeFileAndGetSize((root + "/A/x2.dmp.dmp").c_str()));

    EXPECT_EQ(outsideBefore, test::fingerprintTree(outside.path()));
    EXPECT_FALSE(base.exists("moved/A/x2.dmp"));
}

}  // namespace
}  // namespace bandrec
