// Whole runs on a file system that misbehaves: entries vanishing under the run, rights taken
// away, paths at the length limit, too few descriptors left, a read-only mount. Each run must
// end normally, log its failures, count only what it really removed and leave the rest.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "fs/units.h"
#include "support/child_process.h"
#include "support/faulty_file_system.h"
#include "support/mount_namespace.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::Event;
using test::TempLogRoot;
using Files = std::map<std::string, int64_t>;  // path -> tenth-M (0 for folders)

constexpr int64_t kFileTenthM = 30;

const std::string kListedRemoval = "removeFileAndGetSize Remove File:";
const std::string kTreeRemoval = "clearLogs Remove File:";
const std::string kFailedFormat = "remove %s failed, errno=%d";

// Everything beneath `root` with its size; folders count 0, as the walk counts them.
Files snapshot(const std::string& root) {
    Files files;
    for (const std::string& relative : test::listTree(root)) {
        std::string path = root + "/" + relative;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        files[path] = S_ISDIR(st.st_mode) ? 0 : bytesToTenthM(st.st_size);
    }
    return files;
}

// An entry that cannot be looked at (a folder without rights on the way) is still there.
bool onDisk(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool isFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A log folder with `count` PS trace files of kFileTenthM each, listed in its index.
void addLogFolder(TempLogRoot& root, const std::string& folder, int count) {
    std::vector<std::string> index;
    for (int i = 0; i < count; ++i) {
        std::string file = folder + "/BRLog_PS_" + std::to_string(i) + ".dmp";
        root.addFile(file, kFileTenthM * kTenthMBytes);
        index.push_back(root.at(file + ".dmp"));
    }
    root.writeIndex(folder + "/file_tree.txt", index);
}

// The accounting of one run, from its records and the disk it left: each path a removal line
// names was there; it is gone unless a failure was logged for it; the deleted total is the sum
// of what went; anything not named is still there. Paths in `others` were removed by someone
// else during the run, so they may or may not count. Returns the problems found, or "".
std::string checkRun(const Files& before, const std::set<std::string>& others,
                     const std::vector<Event>& events, int64_t deletedSize) {
    std::string problems;
    std::set<std::string> named;
    std::set<std::string> failed;
    for (const Event& e : events) {
        if (e.kind != Event::kLog) continue;
        if (e.format == kListedRemoval + "%s") {
            named.insert(e.text.substr(kListedRemoval.size()));
        } else if (e.format == kTreeRemoval + "%s.") {
            named.insert(
                    e.text.substr(kTreeRemoval.size(), e.text.size() - kTreeRemoval.size() - 1));
        } else if (e.format == kFailedFormat) {
            std::string path = e.text.substr(7, e.text.rfind(" failed, errno=") - 7);
            named.insert(path);
            failed.insert(path);
        }
    }
    int64_t sure = 0;
    int64_t maybe = 0;
    for (const std::string& path : named) {
        auto it = before.find(path);
        if (it == before.end()) {
            problems += "named but never there: " + path + "\n";
            continue;
        }
        if (failed.count(path) != 0) {
            if (others.count(path) == 0 && !onDisk(path)) {
                problems += "failed but gone: " + path + "\n";
            }
            continue;
        }
        if (onDisk(path)) problems += "named but still there: " + path + "\n";
        (others.count(path) != 0 ? maybe : sure) += it->second;
    }
    if (deletedSize < sure || deletedSize > sure + maybe) {
        problems += "deleted " + std::to_string(deletedSize) + " tenth-M, removed " +
                    std::to_string(sure) + " (+" + std::to_string(maybe) + " uncertain)\n";
    }
    for (const auto& [path, size] : before) {
        // Folders go silently once empty; everything else only with a removal line.
        if (named.count(path) != 0 || others.count(path) != 0 || size == 0) continue;
        if (!onDisk(path) && !isFolder(path)) problems += "gone unnamed: " + path + "\n";
    }
    return problems;
}

bool logged(const std::vector<Event>& events, const std::string& text) {
    for (const Event& e : events) {
        if (e.kind == Event::kLog && e.text == text) return true;
    }
    return false;
}

int countPrefix(const std::vector<Event>& events, const std::string& prefix) {
    int count = 0;
    for (const Event& e : events) {
        if (e.kind == Event::kLog && e.text.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

// A run of the whole recycle on `root`, recycle size 0: remove everything it may.
int64_t recycleAll(const std::string& root) {
    bandrec_clear_log recycler;
    recycler.clearLogFolder(root.c_str(), 0);
    return recycler.mDeletedSize;
}

void removeTree(const std::string& path) {
    for (const std::string& relative : [&] {
             std::vector<std::string> list = test::listTree(path);
             std::reverse(list.begin(), list.end());
             return list;
         }()) {
        remove((path + "/" + relative).c_str());
    }
    rmdir(path.c_str());
}

TEST(FileSystemFaults, EntriesVanishingDuringTheRun) {
    test::resetEvents();
    TempLogRoot root;
    addLogFolder(root, "A", 6);
    addLogFolder(root, "B", 3);
    addLogFolder(root, "R", 2);
    root.writeIndex("file_tree.txt", {root.at("R")});
    const Files before = snapshot(root.path());

    // At the first listed removal, another writer takes the rest of A's trace files and the
    // whole of B, which comes later in the same pass.
    std::set<std::string> others;
    test::setLogHook([&](const Event& e) {
        if (!others.empty() || e.text.rfind(kListedRemoval, 0) != 0) return;
        const std::string first = e.text.substr(kListedRemoval.size());
        for (int i = 0; i < 6; ++i) {
            std::string file = root.at("A/BRLog_PS_" + std::to_string(i) + ".dmp");
            if (file == first) continue;
            others.insert(file);
            unlink(file.c_str());
        }
        for (const auto& [path, size] : before) {
            if (path.rfind(root.at("B"), 0) == 0) others.insert(path);
        }
        removeTree(root.at("B"));
    });
    const int64_t deleted = recycleAll(root.path());
    test::setLogHook(nullptr);
    const std::vector<Event> events = test::events();

    ASSERT_FALSE(others.empty()) << "the run removed no listed file";
    EXPECT_EQ(0, countPrefix(events, "remove ")) << "a vanished entry is no failure";
    EXPECT_EQ("", checkRun(before, others, events, deleted));
    for (const std::string& path : others) {
        EXPECT_FALSE(logged(events, kListedRemoval + path) ||
                     logged(events, kTreeRemoval + path + "."))
                << "named what someone else removed: " << path;
    }
    EXPECT_FALSE(onDisk(root.at("A")));
    EXPECT_TRUE(onDisk(root.at("R")));
}

TEST(FileSystemFaults, AnotherThreadDeletingWhileTheRunRemoves) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::resetEvents();
        TempLogRoot root;
        addLogFolder(root, "A", 12);
        addLogFolder(root, "B", 12);
        addLogFolder(root, "R", 2);
        root.writeIndex("file_tree.txt", {root.at("B"), root.at("R")});
        const Files before = snapshot(root.path());
        std::set<std::string> others;
        for (const auto& [path, size] : before) {
            if (path.rfind(root.at("A") + "/BRLog_PS_", 0) == 0 ||
                path.rfind(root.at("B") + "/", 0) == 0) {
                others.insert(path);
            }
        }

        std::atomic<bool> go{false};
        std::thread deleter([&] {
            while (!go.load()) std::this_thread::yield();
            for (const std::string& path : others) unlink(path.c_str());
        });
        test::setLogHook([&](const Event& e) {
            if (e.text.rfind("Begin to clear mNormalFolderArray", 0) == 0) go.store(true);
        });
        const int64_t deleted = recycleAll(root.path());
        go.store(true);
        deleter.join();
        test::setLogHook(nullptr);
        const std::vector<Event> events = test::events();

        EXPECT_EQ(0, countPrefix(events, "remove ")) << "a vanished entry is no failure";
        EXPECT_EQ("", checkRun(before, others, events, deleted));
        EXPECT_TRUE(onDisk(root.at("R")));
        if (HasFailure()) break;
    }
}

TEST(FileSystemFaults, UnreadableFolderAndUnremovableFile) {
    test::resetEvents();
    TempLogRoot root;
    addLogFolder(root, "A", 3);
    addLogFolder(root, "B", 2);  // unreadable
    addLogFolder(root, "C", 2);  // its entries cannot be removed
    addLogFolder(root, "R", 2);
    root.writeIndex("file_tree.txt", {root.at("R")});
    const Files before = snapshot(root.path());
    chmod(root.path().c_str(), 0777);
    for (const char* folder : {"A", "R"}) chmod(root.at(folder).c_str(), 0777);
    chmod(root.at("B").c_str(), 0);
    chmod(root.at("C").c_str(), 0555);

    std::string report = test::runUnprivileged([&] {
        test::resetEvents();
        const int64_t deleted = recycleAll(root.path());
        const std::vector<Event> events = test::events();
        std::string out = checkRun(before, {}, events, deleted);
        const std::string lockedFile = root.at("C/BRLog_PS_0.dmp");
        if (!logged(events, kListedRemoval + lockedFile)) out += "no listed removal of C\n";
        if (!logged(events, "remove " + lockedFile + " failed, errno=" + std::to_string(EACCES))) {
            out += "no EACCES for " + lockedFile + "\n";
        }
        if (countPrefix(events, "remove " + root.at("B") + " failed, errno=") != 1) {
            out += "no single failure for the unreadable folder\n";
        }
        if (onDisk(root.at("A"))) out += "A stayed\n";
        return out;
    });
    for (const char* folder : {"B", "C"}) chmod(root.at(folder).c_str(), 0755);

    EXPECT_EQ("", report);
    for (const char* file : {"B/BRLog_PS_0.dmp", "B/BRLog_PS_1.dmp", "C/BRLog_PS_0.dmp",
                             "C/BRLog_PS_1.dmp", "C/file_tree.txt"}) {
        EXPECT_TRUE(root.exists(file)) << file;
    }
}

// A run of the whole recycle on `root` through `fileSystem`, recycle size 0.
int64_t recycleAll(const std::string& root, FileSystem& fileSystem) {
    bandrec_clear_log recycler(fileSystem);
    recycler.clearLogFolder(root.c_str(), 0);
    return recycler.mDeletedSize;
}

// The M the size gate measured, from its record.
int measuredM(const std::vector<Event>& events) {
    for (const Event& e : events) {
        if (e.kind == Event::kLog && e.format.rfind("clearLogFolder %s size is", 0) == 0) {
            return atoi(e.text.c_str() + e.text.find(" size is ") + 9);
        }
    }
    return -1;
}

// A listing that fails part way is no end: each walk that meets it says so, keeps what it read
// and goes on; the folder it could not see to the end stays.
TEST(FileSystemFaults, ListingThatFailsIsNamed) {
    static const struct {
        int entries;  // entries given before the failure, "." and ".." among them
        int error;
    } kCases[] = {{0, EIO}, {12, EIO}, {0, ENOMEM}};
    for (const auto& c : kCases) {
        const std::string name =
                std::to_string(c.entries) + " entries, errno " + std::to_string(c.error);
        test::resetEvents();
        TempLogRoot root;
        addLogFolder(root, "F", 40);
        // Nothing listed: the folder is left to the removal walk at once.
        root.writeIndex("F/file_tree.txt", {});
        addLogFolder(root, "R", 2);
        root.writeIndex("file_tree.txt", {root.at("R")});
        test::FaultyFileSystem fileSystem;
        fileSystem.failListing("F", c.entries, c.error);

        recycleAll(root.path(), fileSystem);

        const std::vector<Event> events = test::events();
        const std::string record =
                "read folder " + root.at("F") + " failed, errno=" + std::to_string(c.error);
        // The size walk and the removal walk.
        EXPECT_EQ(2, countPrefix(events, record)) << name;
        const int whole = (40 + 2) * kFileTenthM / kTenthMPerM;
        if (c.entries == 0) {
            EXPECT_EQ(2 * kFileTenthM / kTenthMPerM, measuredM(events)) << name;
        } else {
            EXPECT_LT(measuredM(events), whole) << name;
        }
        EXPECT_TRUE(onDisk(root.at("F"))) << name;
        EXPECT_EQ(0, countPrefix(events, "remove " + root.at("F") + " failed")) << name;
    }
}

// A folder the size walk cannot open for a reason other than its absence is named, and counts
// its own entry only.
TEST(FileSystemFaults, FolderTheSizeWalkCannotOpenIsNamed) {
    for (int error : {EACCES, EMFILE, ENFILE, EIO}) {
        test::resetEvents();
        TempLogRoot root;
        addLogFolder(root, "G", 4);
        addLogFolder(root, "R", 2);
        root.writeIndex("file_tree.txt", {root.at("R")});
        test::FaultyFileSystem fileSystem;
        fileSystem.failOn(test::FaultyFileSystem::kOpenAt, "G", error);

        recycleAll(root.path(), fileSystem);

        const std::vector<Event> events = test::events();
        EXPECT_TRUE(logged(
                events, "read folder " + root.at("G") + " failed, errno=" + std::to_string(error)))
                << error;
        EXPECT_EQ(2 * kFileTenthM / kTenthMPerM, measuredM(events)) << error;
    }
}

// A chain of folders, each named `width` characters, until the path passes `length`.
std::string addChain(TempLogRoot& root, const std::string& top, size_t width, size_t length) {
    std::string relative = top;
    while (root.at(relative).size() < length) relative += "/" + std::string(width, 'd');
    root.addFolder(relative);
    return relative;
}

TEST(FileSystemFaults, PathsAtAndPastTheLengthLimit) {
    test::resetEvents();
    TempLogRoot root;
    // A folder whose path leaves room for names that make a path of exactly 255 and 256.
    const std::string deep = addChain(root, "D", 39, 180);
    const size_t room = kMaxPathLength - root.at(deep).size() - 1;
    const std::string at = root.addFile(deep + "/" + std::string(room, 'a'), 30 * kTenthMBytes);
    const std::string past =
            root.addFile(deep + "/" + std::string(room + 1, 'b'), 30 * kTenthMBytes);
    ASSERT_EQ(kMaxPathLength, at.size());
    ASSERT_EQ(kMaxPathLength + 1, past.size());
    // A folder of exactly 255 characters: it is listed, but nothing in it can be named.
    const std::string full = root.addFolder(deep + "/" + std::string(room, 'c'));
    root.addFile(deep + "/" + std::string(room, 'c') + "/f", 30 * kTenthMBytes);
    // A chain of one-letter folders, a file at every level, deep enough to pass the limit.
    std::string level = "T";
    std::vector<std::string> chain;
    while (root.at(level).size() < kMaxPathLength + 40) {
        chain.push_back(root.addFile(level + "/f", kTenthMBytes));
        level += "/t";
    }
    addLogFolder(root, "R", 2);
    root.writeIndex("file_tree.txt", {root.at("R")});
    const Files before = snapshot(root.path());

    const int64_t deleted = recycleAll(root.path());
    const std::vector<Event> events = test::events();

    EXPECT_EQ("", checkRun(before, {}, events, deleted));
    EXPECT_TRUE(logged(events, "clearLogs Remove File:" + at + "."));
    EXPECT_TRUE(logged(events, "opendir path overflow! Path: " + root.at(deep) +
                                       ", dirname: " + std::string(room + 1, 'b')));
    EXPECT_TRUE(logged(events, "opendir path overflow! Path: " + full + ", dirname: f"));
    EXPECT_FALSE(onDisk(at));
    EXPECT_TRUE(onDisk(past));
    EXPECT_TRUE(onDisk(full + "/f"));
    for (const std::string& file : chain) {
        EXPECT_EQ(file.size() > kMaxPathLength, onDisk(file)) << file.size();
    }
}

TEST(FileSystemFaults, IndexLinesAtAndPastTheLengthLimit) {
    test::resetEvents();
    TempLogRoot root;
    const std::string folder = root.addFolder("A");
    const size_t room = kMaxPathLength - folder.size() - 1 - strlen(".dmp.dmp");
    const std::string at = root.addFile("A/BRLog_PS_" + std::string(room - 9, 'a') + ".dmp", 0);
    const std::string past = root.addFile("A/BRLog_PS_" + std::string(room - 8, 'b') + ".dmp", 0);
    root.writeIndex("A/file_tree.txt", {at + ".dmp", past + ".dmp"});
    ASSERT_EQ(kMaxPathLength, (at + ".dmp").size());

    bandrec_clear_log recycler;
    recycler.setLogRoot(root.path().c_str());
    EXPECT_EQ(1, recycler.readDumpFileFromTxtFile(folder.c_str()));
    EXPECT_EQ(PathList{at + ".dmp"}, recycler.mDumpFileArray);
    EXPECT_TRUE(logged(test::events(), "Skip invalid line in " + folder + "/file_tree.txt"));
    EXPECT_EQ(0, recycler.removeFileAndGetSize(recycler.mDumpFileArray[0].c_str()));
    EXPECT_FALSE(onDisk(at));
    EXPECT_TRUE(onDisk(past));
}

// The lowest descriptor number above which exactly `count` numbers are free: as a limit, it
// lets the process open `count` more files.
int limitLeaving(int count) {
    int fd = 0;
    for (int free = 0;; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        if (free++ == count) return fd;
    }
}

TEST(FileSystemFaults, CloseToTheOpenFileLimit) {
    test::resetEvents();
    TempLogRoot root;
    std::string level = "D";
    for (int depth = 0; depth < 8; ++depth) {
        addLogFolder(root, level, 2);
        level += "/n";
    }
    addLogFolder(root, "R", 2);
    root.writeIndex("file_tree.txt", {root.at("R")});
    const Files before = snapshot(root.path());

    std::string report = test::runInChild([&] {
        test::resetEvents();
        // Room for the log root and three folders below it at once, no more.
        struct rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(limitLeaving(4));
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
        const int64_t deleted = recycleAll(root.path());
        const std::vector<Event> events = test::events();
        std::string out = checkRun(before, {}, events, deleted);
        if (countPrefix(events, "remove ") == 0) out += "the limit was never reached\n";
        if (deleted == 0) out += "nothing was removed\n";
        return out;
    });
    EXPECT_EQ("", report);
    EXPECT_TRUE(root.exists("R"));
}

// Makes `dir` a read-only tmpfs holding a log root, visible to this process only. Returns ""
// or why that is not possible here.
std::string mountReadOnlyRoot(const std::string& dir, const std::function<void()>& build) {
    if (std::string why = test::enterPrivateMounts(); !why.empty()) return why;
    if (std::string why = test::mountTmpfs(dir); !why.empty()) return why;
    build();
    if (mount("bandrec", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return std::string("read-only remount: ") + strerror(errno);
    }
    return "";
}

TEST(FileSystemFaults, ReadOnlyFileSystem) {
    test::resetEvents();
    TempLogRoot mountPoint;
    const std::string dir = mountPoint.path();
    const std::string report = test::runInChild([&] {
        // Never destroyed: the child ends with _exit, and the mount goes with its namespace.
        static TempLogRoot* root = nullptr;
        std::string why = mountReadOnlyRoot(dir, [&] {
            setenv("TMPDIR", dir.c_str(), 1);
            root = new TempLogRoot();
            addLogFolder(*root, "A", 3);
            addLogFolder(*root, "R", 2);
            root->writeIndex("file_tree.txt", {root->at("R")});
        });
        if (!why.empty()) return "SKIP " + why;
        const Files before = snapshot(root->path());
        const std::string fingerprint = test::fingerprintTree(root->path());
        test::resetEvents();

        const int64_t deleted = recycleAll(root->path());
        const std::vector<Event> events = test::events();

        std::string out = checkRun(before, {}, events, deleted);
        if (deleted != 0) out += "counted " + std::to_string(deleted) + " tenth-M\n";
        if (test::fingerprintTree(root->path()) != fingerprint) out += "the tree changed\n";
        const std::string file = root->at("A/BRLog_PS_0.dmp");
        if (!logged(events, "remove " + file + " failed, errno=" + std::to_string(EROFS))) {
            out += "no EROFS for " + file + "\n";
        }
        return out;
    });
    if (report.rfind("SKIP ", 0) == 0) GTEST_SKIP() << "no private read-only tmpfs: " << report;
    EXPECT_EQ("", report);
}

}  // namespace
}  // namespace bandrec
