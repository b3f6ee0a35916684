// Whole runs against a root whose writer may place anything beneath it: folders named outside,
// links, the root re-pointed or swapped mid-run, the file system's own root, another process on
// the same root. Nothing outside the root is ever opened, and no text from outside reaches a
// record.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bandrecrecycle/bandrecrecycle.h"
#include "driver/bandrec_clear_log.h"
#include "fs/units.h"
#include "support/child_process.h"
#include "support/faulty_file_system.h"
#include "support/open_watcher.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::OpenWatcher;
using test::TempLogRoot;

constexpr int64_t kFileTenthM = 30;
const std::string kSecret = "SECRET";
const std::string kRefusal = "E BANDREC_CLEAR_LOG: Refuse to remove ";

// A log folder of `count` PS trace files of kFileTenthM each, listed in its index, and a ".bin"
// entry when `bin`.
void addLogFolder(TempLogRoot& root, const std::string& folder, int count, bool bin = false) {
    std::vector<std::string> index;
    for (int i = 0; i < count; ++i) {
        std::string file = folder + "/BRLog_PS_" + std::to_string(i) + ".dmp";
        root.addFile(file, kFileTenthM * kTenthMBytes);
        index.push_back(root.at(file + ".dmp"));
    }
    if (bin) root.addFile(folder + "/trace.bin", 0);
    root.writeIndex(folder + "/file_tree.txt", index);
}

// A folder outside every log root, whose index lines and file names carry kSecret.
void addOutsideFolder(TempLogRoot& outside, const std::string& folder) {
    std::vector<std::string> index;
    for (int i = 0; i < 3; ++i) {
        std::string file = folder + "/" + kSecret + "-" + std::to_string(i) + ".tmp";
        outside.addFile(file, kFileTenthM * kTenthMBytes);
        index.push_back(outside.at(file));
    }
    outside.addFile(folder + "/" + kSecret + ".bin", 0);
    outside.writeIndex(folder + "/file_tree.txt", index);
}

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

// One recycle run of `root` down to `recycleSize`, through `fileSystem`.
void recycle(FileSystem& fileSystem, const std::string& root, int recycleSize) {
    bandrec_clear_log recycler(fileSystem);
    recycler.clearLogFolder(root.c_str(), recycleSize);
    recycler.clearArray();
}

// What of the described events holds `text`.
std::vector<std::string> recordsHolding(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : test::describedEvents()) {
        if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
}

std::string refusal(const std::string& path) {
    return kRefusal + path + ": outside log root";
}

class RootContainmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::resetEvents();
        addLogFolder(mRoot, "A", 2);
        addLogFolder(mRoot, "R", 2);
        addOutsideFolder(mOutside, "X");
        addOutsideFolder(mOutside, "X/sub");
        addOutsideFolder(mOutside, "N");
        mRealRoot = realPath(mRoot.path());
    }

    TempLogRoot mRoot;
    TempLogRoot mOutside;
    std::string mRealRoot;
};

// A folder the top index names elsewhere is refused once and never listed or read.
TEST_F(RootContainmentTest, NamedFoldersOutsideTheRootAreRefusedUnread) {
    mRoot.addLink("L", mOutside.at("X"));
    mRoot.addLink("R/link", mOutside.at("X"));
    const std::string outsideName = mOutside.path().substr(mOutside.path().rfind('/') + 1);
    const std::string kLines[] = {
            mOutside.at("X"),                            // absolute, elsewhere
            mRoot.path() + "/../" + outsideName + "/X",  // up and out
            mRoot.at("L"),                               // a link beneath the root
            mRoot.at("L/sub"),                           // through a link beneath the root
            mRoot.at("R/link"),                          // a link deeper down
            mRoot.path(),                                // the root itself
    };
    for (const std::string& line : kLines) {
        test::resetEvents();
        const std::string outsideBefore = test::fingerprintTree(mOutside.path());
        mRoot.writeIndex("file_tree.txt", {line, mRoot.at("R")});
        OpenWatcher watcher;

        recycle(watcher, mRoot.path(), 0);

        EXPECT_EQ(std::vector<std::string>{refusal(line)}, recordsHolding(kRefusal)) << line;
        EXPECT_EQ(std::vector<std::string>{}, recordsHolding(kSecret)) << line;
        EXPECT_EQ(std::vector<std::string>{}, watcher.openedOutside(mRealRoot)) << line;
        EXPECT_EQ(outsideBefore, test::fingerprintTree(mOutside.path())) << line;
        EXPECT_TRUE(mRoot.exists("L")) << line;
        // The refused folder costs no pause and no budget check of its own.
        const auto events = test::describedEvents();
        for (size_t i = 0; i + 1 < events.size(); ++i) {
            if (events[i] != refusal(line)) continue;
            EXPECT_EQ(0u, events[i + 1].find("I BANDREC_CLEAR_LOG: Begin to clear")) << line;
        }
        addLogFolder(mRoot, "A", 2);
        addLogFolder(mRoot, "R", 2);
    }
}

// A folder swapped for a link to the outside at each step of a run is never followed.
TEST_F(RootContainmentTest, FoldersSwappedForLinksMidRunAreNeverFollowed) {
    static const struct {
        const char* step;    // the event just before which the swap happens
        const char* folder;  // what is swapped, relative to the root
        const char* named;   // the folder the top index names, relative to the root
    } kCases[] = {
            {"sleep(1)", "N", "N"},
            {"I BANDREC_CLEAR_LOG: Begin to clear mTreeFolderArray", "N", "N"},
            {"I BANDREC_CLEAR_LOG: Begin to clear mTreeFolderArray", "P", "P/N"},
            {"D BANDREC_CLEAR_LOG: removeFileAndGetSize Remove File:", "P", "P/N"},
    };
    for (const auto& c : kCases) {
        const std::string name = std::string(c.step) + " / " + c.folder;
        mRoot.clear();
        addLogFolder(mRoot, c.named, 4);
        addLogFolder(mRoot, "R", 2);
        // Kept back from the first pass, so that the named folder is reached through it.
        if (std::string(c.folder) == "P") mRoot.addFile("P/trace.bin", 0);
        mRoot.writeIndex("file_tree.txt", {mRoot.at(c.named), mRoot.at("R")});
        const std::string outsideBefore = test::fingerprintTree(mOutside.path());
        test::resetEvents();
        bool swapped = false;
        const std::string folder = mRoot.at(c.folder);
        const std::string target = mOutside.at(std::string(c.folder) == "N" ? "X" : "");
        test::setLogHook([&](const test::Event& e) {
            if (swapped || e.describe().rfind(c.step, 0) != 0) return;
            swapped = true;
            ASSERT_EQ(0, rename(folder.c_str(), (folder + ".old").c_str())) << name;
            ASSERT_EQ(0, symlink(target.c_str(), folder.c_str())) << name;
        });
        OpenWatcher watcher;

        recycle(watcher, mRoot.path(), 0);
        test::setLogHook(nullptr);

        EXPECT_TRUE(swapped) << name;
        EXPECT_EQ(std::vector<std::string>{}, recordsHolding(kSecret)) << name;
        EXPECT_EQ(std::vector<std::string>{}, watcher.openedOutside(mRealRoot)) << name;
        EXPECT_EQ(outsideBefore, test::fingerprintTree(mOutside.path())) << name;
        unlink(folder.c_str());
    }
}

// The root is opened once: a root link pointed elsewhere after the gate changes nothing of the
// run, which removes only from the tree it measured.
TEST_F(RootContainmentTest, RootRepointedAfterTheGateStaysTheRunsRoot) {
    TempLogRoot links;
    TempLogRoot other;
    addLogFolder(other, "A", 4);
    addLogFolder(other, "R", 2);
    other.writeIndex("file_tree.txt", {other.at("A"), other.at("R")});
    mRoot.writeIndex("file_tree.txt", {mRoot.at("A"), mRoot.at("R")});
    const std::string link = links.addLink("root", mRoot.path());
    const std::string otherBefore = test::fingerprintTree(other.path());
    test::setLogHook([&](const test::Event& e) {
        if (e.kind != test::Event::kSleep) return;
        ASSERT_EQ(0, unlink(link.c_str()));
        ASSERT_EQ(0, symlink(other.path().c_str(), link.c_str()));
    });

    recycle(posixFileSystem(), link, 0);
    test::setLogHook(nullptr);

    EXPECT_EQ(otherBefore, test::fingerprintTree(other.path()));
    EXPECT_FALSE(mRoot.exists("A/BRLog_PS_0.dmp"));
    EXPECT_FALSE(mRoot.exists("A"));
}

// However it is spelt, the file system's root is refused before anything is read, in a child
// whose root is a log root of the test's own.
TEST_F(RootContainmentTest, FileSystemRootIsRefused) {
    mRoot.writeIndex("file_tree.txt", {"/A", "/R"});
    mRoot.addLink("top", "/");
    const std::string before = test::fingerprintTree(mRoot.path());
    for (const char* root : {"/", "//", "/top", "/A/.."}) {
        const std::string report = test::runInChild([&]() -> std::string {
            if (chroot(mRoot.path().c_str()) != 0 || chdir("/") != 0) {
                return std::string("SKIP chroot: ") + strerror(errno);
            }
            test::resetEvents();
            recycle(posixFileSystem(), root, 0);
            std::string described;
            for (const std::string& line : test::describedEvents()) described += line + "\n";
            return described;
        });
        if (report.rfind("SKIP ", 0) == 0) GTEST_SKIP() << report;
        EXPECT_EQ("E BANDREC_CLEAR_LOG: Refuse log root " + std::string(root) +
                          ": the file system's root\n",
                  report)
                << root;
        EXPECT_EQ(before, test::fingerprintTree(mRoot.path())) << root;
    }
}

// A run goes on without the root's lock where it cannot be had, and says nothing of it.
TEST_F(RootContainmentTest, RootLockRefusedIsSilent) {
    mRoot.writeIndex("file_tree.txt", {mRoot.at("A"), mRoot.at("R")});
    TempLogRoot copy;
    addLogFolder(copy, "A", 2);
    addLogFolder(copy, "R", 2);
    copy.writeIndex("file_tree.txt", {copy.at("A"), copy.at("R")});
    recycle(posixFileSystem(), copy.path(), 0);
    std::vector<std::string> locked;
    for (std::string line : test::describedEvents()) {
        size_t at;
        while ((at = line.find(copy.path())) != std::string::npos) {
            line.replace(at, copy.path().size(), mRoot.path());
        }
        locked.push_back(line);
    }
    for (int error : {ENOLCK, EOPNOTSUPP, EACCES}) {
        test::FaultyFileSystem fileSystem;
        const std::string name = mRoot.path().substr(mRoot.path().rfind('/') + 1);
        fileSystem.failOn(test::FaultyFileSystem::kLock, name, error);
        test::resetEvents();

        recycle(fileSystem, mRoot.path(), 0);

        EXPECT_EQ(1, fileSystem.calls(test::FaultyFileSystem::kLock)) << error;
        EXPECT_EQ(locked, test::describedEvents()) << error;
        addLogFolder(mRoot, "A", 2);
        addLogFolder(mRoot, "R", 2);
    }
}

// Two processes recycling one root take turns: together they leave it as one run alone does,
// give or take the one file a nested walk may take past the budget.
TEST(RootLock, TwoProcessesOnOneRootTakeTurns) {
    auto build = [](TempLogRoot& root) {
        std::vector<std::string> top;
        for (int f = 0; f < 6; ++f) {
            const std::string folder = "F" + std::to_string(f);
            addLogFolder(root, folder, 8);
            top.push_back(root.at(folder));
        }
        root.writeIndex("file_tree.txt", top);
    };
    auto tenthM = [](const TempLogRoot& root) {
        bandrec_clear_log measuring;
        return static_cast<int64_t>(measuring.calculateFolderSize(root.path().c_str()));
    };
    // 48 files of 3 M: 144 M, of which a run must remove 32 M.
    constexpr int kRecycleSize = 112;
    TempLogRoot alone;
    build(alone);
    recycle(posixFileSystem(), alone.path(), kRecycleSize);
    const int64_t leftAlone = tenthM(alone);

    TempLogRoot shared;
    build(shared);
    int go[2];
    ASSERT_EQ(0, pipe(go));
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(go[1]);
            char byte;
            (void)!read(go[0], &byte, 1);
            recycle(posixFileSystem(), shared.path(), kRecycleSize);
            _exit(0);
        }
    }
    close(go[0]);
    close(go[1]);  // both children start at once
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const int64_t leftShared = tenthM(shared);

    EXPECT_LE(leftAlone - kFileTenthM, leftShared) << "removed twice over";
    EXPECT_GE(leftAlone + kFileTenthM, leftShared);
}

// The smallest stack a caller's thread may give a run.
constexpr size_t kSmallestStack = 64 * 1024;

void* recycleOnThread(void* root) {
    recyleLogPath(static_cast<const std::string*>(root)->c_str(), 0);
    return nullptr;
}

// A run on the deepest tree the path limit allows, on a thread with the smallest stack: every
// walk keeps its state per level off the stack.
TEST(DeepTree, RecyclesOnASmallThreadStack) {
    test::resetEvents();
    TempLogRoot root;
    // One-character folders down to the longest path a listed folder may have, files at the
    // bottom and on the way, and the deepest folder named in the top index.
    std::string deepest;
    while (root.at(deepest + "/d").size() <= kMaxPathLength - 16) {
        deepest += deepest.empty() ? "d" : "/d";
        root.addFile(deepest + "/f", kTenthMBytes);
    }
    std::string named = deepest.substr(0, deepest.size() - 40);
    addLogFolder(root, named, 4);
    root.writeIndex("file_tree.txt", {root.at(named), root.at("d/d")});
    ASSERT_GT(std::count(deepest.begin(), deepest.end(), '/'), 100);

    pthread_attr_t attributes;
    ASSERT_EQ(0, pthread_attr_init(&attributes));
    // Where the C library allows no stack that small (glibc on arm64: 128 KiB), its smallest.
    const size_t stack = std::max(kSmallestStack, static_cast<size_t>(PTHREAD_STACK_MIN));
    ASSERT_EQ(0, pthread_attr_setstacksize(&attributes, stack));
    pthread_t thread;
    std::string path = root.path();
    ASSERT_EQ(0, pthread_create(&thread, &attributes, recycleOnThread, &path));
    ASSERT_EQ(0, pthread_join(thread, nullptr));
    pthread_attr_destroy(&attributes);

    // The whole tree was walked: the deep files went and the run said so.
    EXPECT_FALSE(root.exists(named + "/BRLog_PS_0.dmp"));
    EXPECT_FALSE(root.exists(deepest + "/f"));
    EXPECT_FALSE(recordsHolding(deepest + "/f").empty());
}

}  // namespace
}  // namespace bandrec
