// The dry run against the real run on sample roots as the sample writer lays them out (ten log
// types, ".tmp" and ".bin" entries, an EE folder indexed under its name before the rename) and on
// a hostile root: the dry run sees the disk as the real run would leave it, changes nothing, not
// even a time stamp, and plans exactly what the real run then removes.
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/tree_size.h"
#include "driver/recycle_entry.h"
#include "fs/dry_run_file_system.h"
#include "support/platform_recorder.h"
#include "support/sample_log_root.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::TempLogRoot;

// Every entry's path and modification time: a dry run must not even touch a folder.
std::string gTimes;
int addTime(const char* path, const struct stat* st, int, struct FTW*) {
    gTimes += std::string(path) + " " + std::to_string(st->st_mtim.tv_sec) + "." +
              std::to_string(st->st_mtim.tv_nsec) + "\n";
    return 0;
}
std::string modificationTimes(const std::string& root) {
    gTimes.clear();
    nftw(root.c_str(), addTime, 16, FTW_PHYS);
    return gTimes;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// What the library's dry run (or a real run) told its observers, in order, the root's path
// written ROOT.
struct Told {
    std::vector<std::string> removalLines;  // "<path> pass <n> [folder ]<tenth-M>"
    std::vector<std::string> texts;

    RecycleOptions options(bool dryRun) {
        RecycleOptions options;
        options.dryRun = dryRun;
        options.context = this;
        options.onRemoval = [](const Removal& removal, void* context) {
            static_cast<Told*>(context)->removalLines.push_back(
                    std::string(removal.path) + " pass " + std::to_string(removal.pass) +
                    (removal.isFolder ? " folder " : " ") + std::to_string(removal.tenthM));
        };
        options.onRecord = [](int, const char* text, void* context) {
            static_cast<Told*>(context)->texts.push_back(text);
        };
        return options;
    }
    std::vector<std::string> removals(const std::string& root) const {
        return rootNamed(removalLines, root);
    }
    std::vector<std::string> records(const std::string& root) const {
        return rootNamed(texts, root);
    }
    static std::vector<std::string> rootNamed(const std::vector<std::string>& lines,
                                              const std::string& root) {
        std::vector<std::string> out;
        for (const std::string& line : lines) out.push_back(replaced(line, root, "ROOT"));
        return out;
    }
};

// Builds one log root; called twice, for the plan's copy and the real run's.
using RootBuilder = std::function<void(TempLogRoot&, const std::string& outside)>;

using test::writeSample;

TEST(RecycleDryRun, PlansExactlyWhatTheRealRunRemoves) {
    const struct {
        const char* name;
        RootBuilder build;
        int freeM;  // the recycle size is the root's size less this
    } kCases[] = {
            {"sample, a little over",
             [](TempLogRoot& r, const std::string&) { writeSample(r, 1, 5); }, 12},
            {"sample, into the running folder",
             [](TempLogRoot& r, const std::string&) { writeSample(r, 9, 3); }, 60},
            {"sample, everything", [](TempLogRoot& r, const std::string&) { writeSample(r, 4, 2); },
             100000},
            {"sample, nothing to clear",
             [](TempLogRoot& r, const std::string&) { writeSample(r, 2, 2); }, 0},
            {"hostile",
             [](TempLogRoot& r, const std::string& outside) {
                 r.addFolder("log");
                 r.addLink("log/link_folder", outside);
                 r.addFile("log/A/BRLog_PS_1.dmp", 30 * 104448);
                 r.addLink("log/A/BRLog_PS_2.dmp", outside + "/x.dmp");
                 r.writeIndex("log/A/file_tree.txt",
                              {r.at("log/A/BRLog_PS_2.dmp.dmp"), outside + "/x.dmp.dmp",
                               r.at("log/A/../../x.dmp.dmp"), r.at("log/A/BRLog_PS_1.dmp.dmp")});
                 r.writeIndex("log/file_tree.txt", {r.at("log/A"), r.at("log/link_folder")});
             },
             100000},
    };
    for (const auto& c : kCases) {
        TempLogRoot outside;
        outside.addFile("x.dmp", 50 * 104448);
        TempLogRoot planned;
        TempLogRoot real;
        c.build(planned, outside.path());
        c.build(real, outside.path());
        const std::string plannedRoot = planned.at("log");
        const std::string realRoot = real.at("log");
        const int size = static_cast<int>(tools::treeTenthM(plannedRoot) / 10) - c.freeM;
        const std::string fingerprint = test::fingerprintTree(plannedRoot);
        const std::string times = modificationTimes(plannedRoot);
        const std::string outsideBefore = test::fingerprintTree(outside.path());

        test::resetEvents();
        DryRunFileSystem fs(plannedRoot);
        runRecycle(plannedRoot.c_str(), size, fs);
        std::vector<std::string> planEvents;
        for (const std::string& e : test::describedEvents()) {
            planEvents.push_back(replaced(e, plannedRoot, "ROOT"));
        }

        // The library's own dry run, which tells its removals and records instead.
        test::resetEvents();
        Told told;
        // Through the same door as the real run below, which takes a size below 0 as the entry
        // point does.
        const RecycleResult dryResult =
                runRecycle(plannedRoot.c_str(), size, posixFileSystem(), told.options(true));
        EXPECT_EQ(0u, test::events().size()) << c.name << ": no platform record, no pause";

        test::resetEvents();
        Told realTold;
        const RecycleResult realResult =
                runRecycle(realRoot.c_str(), size, posixFileSystem(), realTold.options(false));
        std::vector<std::string> realEvents;
        std::vector<std::string> realRecords;
        for (const std::string& e : test::describedEvents()) {
            realEvents.push_back(replaced(e, realRoot, "ROOT"));
        }
        for (const std::string& text : test::logTexts()) {
            realRecords.push_back(replaced(text, realRoot, "ROOT"));
        }
        EXPECT_EQ(realTold.removals(realRoot), told.removals(plannedRoot)) << c.name;
        EXPECT_EQ(realRecords, told.records(plannedRoot)) << c.name;
        EXPECT_EQ(realResult.freedTenthM, dryResult.freedTenthM) << c.name;
        EXPECT_EQ(realResult.filesRemoved, dryResult.filesRemoved) << c.name;
        EXPECT_EQ(realResult.foldersRemoved, dryResult.foldersRemoved) << c.name;

        EXPECT_EQ(realEvents, planEvents) << c.name << ": the same log lines and pauses";
        EXPECT_EQ(fingerprint, test::fingerprintTree(plannedRoot)) << c.name;
        EXPECT_EQ(times, modificationTimes(plannedRoot)) << c.name;
        EXPECT_EQ(outsideBefore, test::fingerprintTree(outside.path())) << c.name;

        // What the plan lists is what left the real root, folders included.
        std::set<std::string> plannedGone;
        for (const auto& removal : fs.removals()) {
            plannedGone.insert(replaced(removal.path, plannedRoot, "ROOT"));
        }
        std::set<std::string> realGone;
        const std::vector<std::string> after = test::listTree(realRoot);
        const std::set<std::string> left(after.begin(), after.end());
        for (const std::string& entry : test::listTree(plannedRoot)) {
            if (left.count(entry) == 0) realGone.insert("ROOT/" + entry);
        }
        EXPECT_EQ(realGone, plannedGone) << c.name;
        EXPECT_EQ(plannedGone.size(), fs.removals().size()) << c.name << ": each entry once";
    }
}

}  // namespace
}  // namespace bandrec
