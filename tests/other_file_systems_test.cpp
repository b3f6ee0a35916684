// Whole runs where the log root meets other file systems: a tree mounted beneath it (a bind
// mount from the same file system, a tmpfs, a read-only bind) and a real ext4 whose listings give
// no entry types. (That a run on any file system a run is given is the run on a tmpfs is
// same_run_test.cpp's.) The mounts are made as root in a private mount namespace of a child
// process; where that is not allowed, the test says so and skips.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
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

constexpr int64_t kFileTenthM = 30;
const std::string kRefusalFormat = "Refuse to remove %s: outside log root";
const std::string kRefusal = "Refuse to remove ";

// A log folder with `count` PS trace files of kFileTenthM each, listed in its index; `extra`
// index lines follow them.
template <typename Root>
void addLogFolder(Root& root, const std::string& folder, int count,
                  const std::vector<std::string>& extra = {}) {
    std::vector<std::string> index;
    for (int i = 0; i < count; ++i) {
        std::string file = folder + "/BRLog_PS_" + std::to_string(i) + ".dmp";
        root.addFile(file, kFileTenthM * kTenthMBytes);
        index.push_back(root.at(file + ".dmp"));
    }
    index.insert(index.end(), extra.begin(), extra.end());
    root.writeIndex(folder + "/file_tree.txt", index);
}

// A recycle run on `root` through `fileSystem`; the deleted total.
int64_t recycle(const std::string& root, int recycleSize,
                FileSystem& fileSystem = posixFileSystem()) {
    bandrec_clear_log recycler(fileSystem);
    recycler.clearLogFolder(root.c_str(), recycleSize);
    return recycler.mDeletedSize;
}

// Problems with the refusals of a run: each expected one logged at ERROR, never followed by a
// pause; no ERROR other than a refusal of a path at or beneath `mountPath`.
std::string checkRefusals(const std::vector<Event>& events, const std::set<std::string>& expected,
                          const std::string& mountPath) {
    std::string problems;
    std::set<std::string> refused;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        if (e.kind != Event::kLog || e.priority != VTLOG_ERROR) continue;
        if (e.format != kRefusalFormat) {
            problems += "unexpected error: " + e.text + "\n";
            continue;
        }
        const std::string path =
                e.text.substr(kRefusal.size(), e.text.find(": outside") - kRefusal.size());
        refused.insert(path);
        if (path != mountPath && path.rfind(mountPath + "/", 0) != 0) {
            problems += "refused outside the mount: " + path + "\n";
        }
        if (i + 1 < events.size() && events[i + 1].kind == Event::kUsleep) {
            problems += "a pause after refusing " + path + "\n";
        }
    }
    for (const std::string& path : expected) {
        if (refused.count(path) == 0) problems += "not refused: " + path + "\n";
    }
    return problems;
}

enum class MountKind { kBind, kTmpfs, kReadOnlyBind };

// The tree mounted beneath the root: two trace files and an index that names them as they are
// seen through the mount at `mountPath`.
void fillMountedTree(const std::string& dir, const std::string& mountPath) {
    mkdir((dir + "/sub").c_str(), 0755);
    for (const char* file : {"/BRLog_PS_0.dmp", "/sub/BRLog_L1_1.dmp"}) {
        int fd = open((dir + file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, kFileTenthM * kTenthMBytes) != 0) abort();
        close(fd);
    }
    const std::string index =
            mountPath + "/BRLog_PS_0.dmp.dmp\r" + mountPath + "/sub/BRLog_L1_1.dmp.dmp\r";
    int fd = open((dir + "/file_tree.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, index.data(), index.size()) != static_cast<ssize_t>(index.size())) {
        abort();
    }
    close(fd);
}

// Where the mount sits, relative to the log root, and what the run must refuse.
struct Placement {
    const char* name;
    const char* mountAt;
    const char* topIndexed;            // a folder the top index names before the running one
    bool listedByNamed;                // the named folder T's index names a file in the mount
    std::vector<const char*> refused;  // refusal paths the run must log
};

const Placement kPlacements[] = {
        {"unnamed", "M", nullptr, false, {}},
        {"inside an unnamed folder", "A/M", nullptr, false, {"A/M"}},
        // Refused before anything in it is read, so its own index is never seen.
        {"named in the top index", "N", "N", false, {"N"}},
        {"component of a named folder", "M", "M/sub", false, {"M/sub"}},
        {"component of a listed file", "M", nullptr, true, {"M/BRLog_PS_0.dmp"}},
        {"inside a named folder", "T/M", nullptr, true, {"T/M/BRLog_PS_0.dmp", "T/M"}},
};

// Runs every placement with a mount of `kind`, in the calling child. Returns the problems, or
// "SKIP <why>".
std::string runPlacements(MountKind kind) {
    if (std::string why = test::enterPrivateMounts(); !why.empty()) return "SKIP " + why;
    std::string problems;
    for (const Placement& p : kPlacements) {
        const std::string name = std::string(p.name) + ": ";
        test::resetEvents();
        TempLogRoot root;
        TempLogRoot outside;
        const std::string mountPath = root.at(p.mountAt);
        addLogFolder(root, "A", 2);
        std::vector<std::string> extra;
        if (p.listedByNamed) extra.push_back(mountPath + "/BRLog_PS_0.dmp.dmp");
        addLogFolder(root, "T", 2, extra);
        addLogFolder(root, "R", 2);
        root.addFolder(p.mountAt);
        std::vector<std::string> top;
        if (p.topIndexed != nullptr) top.push_back(root.at(p.topIndexed));
        top.push_back(root.at("T"));
        top.push_back(root.at("R"));
        root.writeIndex("file_tree.txt", top);

        std::string why;
        std::string mountedTree = outside.path();
        if (kind == MountKind::kTmpfs) {
            why = test::mountTmpfs(mountPath);
            mountedTree = mountPath;
        } else {
            fillMountedTree(outside.path(), mountPath);
            why = test::mountBind(outside.path(), mountPath, kind == MountKind::kReadOnlyBind);
        }
        if (!why.empty()) return "SKIP " + why;
        bool isMountRoot = false;
        if (kind == MountKind::kBind &&
            (!test::reportsMountRoot(mountPath, &isMountRoot) || !isMountRoot)) {
            umount2(mountPath.c_str(), MNT_DETACH);
            return "SKIP the kernel does not report STATX_ATTR_MOUNT_ROOT";
        }
        if (kind == MountKind::kTmpfs) fillMountedTree(mountPath, mountPath);
        const std::string fingerprint = test::fingerprintTree(mountedTree);

        // The measurement neither counts nor lists what the mount holds.
        bandrec_clear_log measuring;
        const uint64_t measured = measuring.calculateFolderSize(root.path().c_str());
        if (measured != 6 * kFileTenthM) {
            problems += name + "measured " + std::to_string(measured) + " tenth-M\n";
        }
        for (const PathList* list : {&measuring.mNormalFolderArray, &measuring.mEEFolderArray}) {
            for (const auto& folder : *list) {
                if (std::string(folder).rfind(mountPath, 0) == 0) {
                    problems += name + "listed " + std::string(folder) + "\n";
                }
            }
        }

        test::resetEvents();
        recycle(root.path(), 0);
        std::set<std::string> expected;
        for (const char* path : p.refused) expected.insert(root.at(path));
        for (const std::string& line : [&] {
                 std::vector<std::string> lines;
                 std::string text = checkRefusals(test::events(), expected, mountPath);
                 for (size_t at = 0; at < text.size();) {
                     size_t end = text.find('\n', at);
                     lines.push_back(text.substr(at, end - at));
                     at = end + 1;
                 }
                 return lines;
             }()) {
            problems += name + line + "\n";
        }
        if (test::fingerprintTree(mountedTree) != fingerprint) {
            problems += name + "the mounted tree changed\n";
        }
        // The rest of the root went as in any run.
        for (const char* file : {"A/BRLog_PS_0.dmp", "A/BRLog_PS_1.dmp", "T/BRLog_PS_1.dmp"}) {
            if (root.exists(file)) problems += name + std::string(file) + " is still there\n";
        }
        umount2(mountPath.c_str(), MNT_DETACH);
    }
    return problems;
}

void expectPlacements(MountKind kind) {
    const std::string report = test::runInChild([kind] { return runPlacements(kind); });
    if (report.rfind("SKIP ", 0) == 0) GTEST_SKIP() << "no private mounts here: " << report;
    EXPECT_EQ("", report);
}

TEST(MountPointBeneathRoot, BindFromTheSameFileSystem) {
    expectPlacements(MountKind::kBind);
}

TEST(MountPointBeneathRoot, Tmpfs) {
    expectPlacements(MountKind::kTmpfs);
}

TEST(MountPointBeneathRoot, ReadOnlyBind) {
    expectPlacements(MountKind::kReadOnlyBind);
}

// A mount point beneath the root that the run cannot open (an unprivileged run, a mount root of
// mode 0700) is still another tree: it counts its own entry only and is never listed, so no pass
// visits it and nothing refuses it.
TEST(MountPointBeneathRoot, MountThatCannotBeOpened) {
    const std::string report = test::runInChild([] {
        if (std::string why = test::enterPrivateMounts(); !why.empty()) return "SKIP " + why;
        std::string out;
        {
            TempLogRoot root;
            addLogFolder(root, "A", 2);
            addLogFolder(root, "R", 2);
            root.writeIndex("file_tree.txt", {root.at("R")});
            const std::string mountPath = root.addFolder("M");
            if (std::string why = test::mountTmpfs(mountPath); !why.empty()) return "SKIP " + why;
            fillMountedTree(mountPath, mountPath);
            const std::string fingerprint = test::fingerprintTree(mountPath);
            test::FaultyFileSystem fileSystem;
            fileSystem.failOn(test::FaultyFileSystem::kOpenAt, "M", EACCES);

            test::resetEvents();
            recycle(root.path(), 0, fileSystem);

            const std::vector<std::string> texts = test::logTexts();
            if (std::find(texts.begin(), texts.end(),
                          "Begin to clear mNormalFolderArray size: 1") == texts.end()) {
                out += "the mount was listed\n";
            }
            for (const std::string& text : texts) {
                if (text.rfind(kRefusal, 0) == 0) out += text + "\n";
            }
            if (test::fingerprintTree(mountPath) != fingerprint) out += "the mount changed\n";
            if (root.exists("A")) out += "A is still there\n";
            umount2(mountPath.c_str(), MNT_DETACH);
        }
        return out;
    });
    if (report.rfind("SKIP ", 0) == 0) GTEST_SKIP() << "no private mounts here: " << report;
    EXPECT_EQ("", report);
}

// Runs `command` through the shell; true when it exits 0.
bool shell(const std::string& command) {
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The DT_UNKNOWN of the first entry of `dir` other than "." and "..".
bool listsWithoutTypes(const std::string& dir) {
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return false;
    bool untyped = false;
    while (const struct dirent* entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        untyped = entry->d_type == DT_UNKNOWN;
        break;
    }
    closedir(listing);
    return untyped;
}

// A real ext4 made without entry types in its listings, on a loop device: unnamed folders with
// subfolders must go, or the root is never brought under budget.
TEST(UntypedListing, Ext4WithoutFiletypeIsBroughtUnderBudget) {
    TempLogRoot work;
    const std::string image = work.at("ext4.img");
    const std::string dir = work.addFolder("mnt");
    const std::string report = test::runInChild([&] {
        if (std::string why = test::enterPrivateMounts(); !why.empty()) return "SKIP " + why;
        if (!shell("truncate -s 32M " + image) ||
            !shell("mkfs.ext4 -q -F -O ^filetype,^has_journal " + image)) {
            return std::string("SKIP no mkfs.ext4");
        }
        if (!shell("mount -o loop " + image + " " + dir)) return std::string("SKIP no loop device");
        setenv("TMPDIR", dir.c_str(), 1);
        std::string out;
        {
            TempLogRoot root;
            for (const char* folder : {"A", "B"}) {
                addLogFolder(root, folder, 1);
                root.addFile(std::string(folder) + "/sub/BRLog_PS_5.dmp", 40 * kTenthMBytes);
                root.addFile(std::string(folder) + "/sub/deeper/BRLog_L1_6.dmp", 40 * kTenthMBytes);
            }
            addLogFolder(root, "R", 1);
            root.writeIndex("file_tree.txt", {root.at("R")});
            if (!listsWithoutTypes(root.path())) {
                out = "SKIP this ext4 gives entry types";
            } else {
                // 25 M in all; 5 M may stay.
                test::resetEvents();
                recycle(root.path(), 5);
                bandrec_clear_log measuring;
                const uint64_t left = measuring.checkFolderSize(root.path().c_str());
                if (left > 5) out += "still " + std::to_string(left) + " M\n";
                for (const std::string& text : test::logTexts(VTLOG_ERROR)) {
                    out += "error: " + text + "\n";
                }
            }
        }
        umount2(dir.c_str(), MNT_DETACH);
        return out;
    });
    if (report.rfind("SKIP ", 0) == 0) GTEST_SKIP() << report.substr(5);
    EXPECT_EQ("", report);
}

}  // namespace
}  // namespace bandrec
