// The plan's report of what the library's dry run tells: its rows, its table and its JSON, and
// that nothing outside the root is read for them.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>
#include <stdlib.h>

#include <set>
#include <sstream>

#include "common/dry_run_plan.h"
#include "common/shown_text.h"
#include "plan/plan_report.h"
#include "support/child_process.h"
#include "support/open_watcher.h"
#include "support/path_lists.h"
#include "support/platform_recorder.h"
#include "support/sample_log_root.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::TempLogRoot;

using test::writeSample;

// A plan's rows follow the run's removals, pass by pass, each row in the pass the run clears it.
TEST(PlanReport, RowsFollowTheRunsPasses) {
    TempLogRoot root;
    writeSample(root, 3, 3);
    const std::string log = root.at("log");
    test::resetEvents();
    const tools::DryRunPlan run = tools::planRecycle(log, 0);
    const tools::Plan plan = tools::buildPlan(log, 0, run);

    std::vector<std::string> kinds;
    for (const auto& folder : plan.folders) {
        if (kinds.empty() || kinds.back() != folder.kind) kinds.push_back(folder.kind);
        if (folder.kind == "running") {
            EXPECT_FALSE(folder.whole) << "never removed whole";
        }
    }
    EXPECT_EQ((std::vector<std::string>{"normal", "tree", ".bin", "EE"}), kinds);
    EXPECT_FALSE(plan.budgetMet);
    EXPECT_TRUE(plan.folders[0].whole);
    int64_t removed = 0;
    for (const auto& folder : plan.folders) {
        removed += folder.tenthMRemoved;
        EXPECT_GE(folder.tenthMBefore, folder.tenthMRemoved) << folder.folder;
    }
    EXPECT_EQ(plan.tenthMRemoved, removed);
    EXPECT_EQ(run.result.freedTenthM, plan.tenthMRemoved);
    ASSERT_EQ(run.removals.size(), plan.removals.size());
    for (size_t i = 0; i < run.removals.size(); ++i) {
        EXPECT_EQ(run.removals[i].path, plan.removals[i].path) << i;
        EXPECT_EQ(run.removals[i].pass, plan.removals[i].pass) << i;
    }
    EXPECT_NE(std::string::npos, tools::formatPlan(plan).find("budget not met"));
}

// What the kernel saw opened or read in the watched folders, by any code of this process: the
// test's own watch of what lies outside a root.
class KernelWatch {
  public:
    KernelWatch() : mFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    void add(const std::string& folder) {
        EXPECT_GE(inotify_add_watch(mFd.get(), folder.c_str(), IN_OPEN | IN_ACCESS), 0) << folder;
    }
    // The names of the entries opened or read since the last call ("." for a folder itself).
    std::vector<std::string> seen() {
        std::vector<std::string> names;
        alignas(struct inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(mFd.get(), buffer, sizeof(buffer))) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                names.push_back(event->len > 0 ? event->name : ".");
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
        return names;
    }

  private:
    unique_fd mFd;
};

// A folder the top index names outside the root is refused by the run, which removes nothing of
// it: the table shows no row of it, and nothing outside the root is ever opened, by the run or
// by the table.
TEST(DryRun, FoldersNamedOutsideTheRootAreShownRefusedUnread) {
    TempLogRoot root;
    TempLogRoot outside;
    const std::string kSecret = "SECRET";
    outside.addFile("X/BRLog_L1_" + kSecret + ".dmp", 50 * 104448);
    outside.addFile("X/" + kSecret + ".bin", 0);
    outside.addFile("X/sub/BRLog_PS_" + kSecret + ".dmp", 20 * 104448);
    chmod(outside.at("X").c_str(), 0700);
    root.addFile("A/BRLog_PS_1.dmp", 30 * 104448);
    root.writeIndex("A/file_tree.txt", {root.at("A/BRLog_PS_1.dmp.dmp")});
    root.addFile("R/BRLog_PS_1.dmp", 104448);
    root.addLink("L", outside.at("X"));
    root.addLink("A/link", outside.at("X"));
    char resolved[PATH_MAX];
    ASSERT_NE(nullptr, realpath(root.path().c_str(), resolved));
    const std::string realRoot = resolved;
    const std::string outsideName = outside.path().substr(outside.path().rfind('/') + 1);
    const std::string kLines[] = {
            outside.at("X"),                            // absolute, elsewhere
            root.path() + "/../" + outsideName + "/X",  // up and out
            root.at("L"),                               // a link beneath the root
            root.at("L/sub"),                           // through a link beneath the root
            root.at("A/link"),                          // a link deeper down
            root.path(),                                // the root itself
    };
    KernelWatch kernel;
    for (const char* folder : {"", "X", "X/sub"}) kernel.add(outside.at(folder));
    for (const std::string& line : kLines) {
        root.writeIndex("file_tree.txt", {line, root.at("A"), root.at("R")});
        (void)kernel.seen();
        test::OpenWatcher watcher;
        test::resetEvents();
        const tools::DryRunPlan run = tools::planRecycle(root.path(), 0);
        const tools::Plan plan = tools::buildPlan(root.path(), 0, run, watcher);

        EXPECT_EQ(std::vector<std::string>{}, watcher.openedOutside(realRoot)) << line;
        EXPECT_EQ(std::vector<std::string>{}, kernel.seen()) << line;
        // The run removes nothing of it, so it has no row.
        for (const tools::FolderPlan& folder : plan.folders) {
            EXPECT_NE(line, folder.folder) << line;
            EXPECT_FALSE(folder.refused) << folder.folder;
        }
        const std::string table = tools::formatPlan(plan);
        const std::string json = tools::formatPlanJson(plan);
        EXPECT_EQ(std::string::npos, table.find(kSecret)) << table;
        EXPECT_EQ(std::string::npos, json.find(kSecret)) << json;
        EXPECT_EQ(plan.tenthMNow, 31) << line << ": the root alone";
        // The folders beneath the root are read as before.
        bool shownA = false;
        for (const tools::FolderPlan& folder : plan.folders) {
            if (folder.folder != root.at("A")) continue;
            shownA = true;
            EXPECT_EQ(30, folder.tenthMBefore) << line;
        }
        EXPECT_TRUE(shownA) << line << "\n" << table;
    }
}

// What a dry run of `root` told: `removals` (files of pass 1), need 5 M.
tools::DryRunPlan toldRemovals(const std::vector<std::string>& removals) {
    tools::DryRunPlan run;
    run.result.status = RecycleStatus::kNeedMet;
    run.result.needM = 5;
    for (const std::string& path : removals) run.removals.push_back({path, 0, 1, false});
    return run;
}

// A row counts the files of its folder as kept, those past the longest path the run forms too,
// and once each, whichever of its files the run removes.
TEST(PlanReport, RowsCountFilesPastThePathLimit) {
    TempLogRoot temp;
    std::string deep = "n";
    for (int level = 0; level < 200; ++level) deep += "/d";
    temp.addFile(deep + "/BRLog_L1_1.dmp", 10);
    temp.addFile(deep + "/x/BRLog_PS_1.dmp", 10);
    temp.addFile("n/d/BRLog_L1_2.dmp", 10);
    temp.addFile("n/d/BRLog_L1_3.dmp", 10);
    const tools::Plan plan =
            tools::buildPlan(temp.path(), 0, toldRemovals({temp.at("n/d/BRLog_L1_2.dmp")}));
    ASSERT_EQ(1u, plan.folders.size());
    const tools::FolderPlan& folder = plan.folders[0];
    EXPECT_EQ(temp.at("n"), folder.folder);
    EXPECT_EQ("normal", folder.kind);
    ASSERT_EQ(2u, folder.types.size()) << folder.folder;
    EXPECT_EQ("BRLog_L1", folder.types[0].type);
    EXPECT_EQ(2, folder.types[0].kept);
    EXPECT_EQ(1, folder.types[0].removed);
    EXPECT_EQ("BRLog_PS", folder.types[1].type);
    EXPECT_EQ(1, folder.types[1].kept);
}

// Paths are bytes: the JSON document escapes what JSON must and keeps whole UTF-8 sequences.
TEST(DryRun, JsonEscapesWhatJsonMust) {
    // The last two cases differ in whether the bytes form whole UTF-8 sequences: c3 a9 and e2 82
    // ac do and stay as they are, while ff and a c3 with nothing after it do not and are written
    // by their byte value.
    static const struct {
        const char* root;
        const char* json;
    } kCases[] = {
            {"/plain/root", "\"/plain/root\""},
            {"/q\"b\\s", "\"/q\\\"b\\\\s\""},
            {"/c\x01\x1f\x7f", "\"/c\\u0001\\u001f\\u007f\""},
            {"/\xc3\xa9\xe2\x82\xac", "\"/\xc3\xa9\xe2\x82\xac\""},
            {"/\xff\xc3", "\"/\\u00ff\\u00c3\""},
    };
    for (const auto& c : kCases) {
        tools::Plan plan;
        plan.root = c.root;
        const std::string json = tools::formatPlanJson(plan);
        // The key in front and the comma and line break behind pin down the whole value, so extra
        // characters at its end would fail the match.
        EXPECT_NE(std::string::npos, json.find(std::string("\"root\": ") + c.json + ",\n"))
                << c.json << "\n"
                << json;
    }
}

// The table shows a folder whose name holds control bytes as \xNN, on its own line; the files
// of a deep tree are all counted as kept, and nothing inside a mount point beneath the folder.
TEST(DryRun, TableShowsControlBytesAndCountsEveryFileKept) {
    TempLogRoot temp;
    const std::string odd = "odd\x1b[2J\nline";
    temp.addFile(odd + "/BRLog_PS_1.dmp", 10);
    std::string deep = "deep";
    for (int level = 0; level < 300; ++level) deep += "/d";
    temp.addFile(deep + "/BRLog_L1_1.dmp", 10);
    temp.addFile("deep/BRLog_L1_2.dmp", 10);
    temp.addFile("deep/BRLog_PS_3.dmp", 10);
    const tools::DryRunPlan run =
            toldRemovals({temp.at(odd + "/BRLog_PS_1.dmp"), temp.at("deep/BRLog_PS_3.dmp")});
    const tools::Plan plan = tools::buildPlan(temp.path(), 0, run);
    const std::string table = tools::formatPlan(plan);
    EXPECT_NE(std::string::npos, table.find(temp.path() + "/odd\\x1b[2J\\x0aline  [normal]  "))
            << table;
    EXPECT_EQ(std::string::npos, table.find('\x1b')) << table;
    ASSERT_EQ(2u, plan.folders.size());
    ASSERT_EQ(2u, plan.folders[1].types.size());
    EXPECT_EQ("BRLog_L1", plan.folders[1].types[0].type);
    EXPECT_EQ(2, plan.folders[1].types[0].kept);

    temp.addFile("deep/mnt/BRLog_PS_9.dmp", 0);
    const std::string kept = test::runInChild([&] {
        if (unshare(geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("bandrec", temp.at("deep/mnt").c_str(), "tmpfs", 0, "size=1m") != 0 ||
            close(open(temp.at("deep/mnt/BRLog_PS_8.dmp").c_str(), O_CREAT | O_WRONLY, 0644)) !=
                    0) {
            return std::string("SKIP ") + strerror(errno);
        }
        std::string out;
        const tools::Plan mounted = tools::buildPlan(temp.path(), 0, run);
        for (const auto& type : mounted.folders[1].types) {
            out += type.type + " " + std::to_string(type.kept) + "\n";
        }
        return out;
    });
    if (kept.rfind("SKIP ", 0) == 0) GTEST_SKIP() << "no private mount: " << kept;
    EXPECT_EQ("BRLog_L1 2\nBRLog_PS 0\n", kept);
}

}  // namespace
}  // namespace bandrec
