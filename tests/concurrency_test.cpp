// Many threads calling the entry point at once, on one log root and on several: the runs never
// overlap, and each run finds the disk exactly as the run before it left it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bandrecrecycle/bandrecrecycle.h"
#include "fs/units.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::Event;
using test::TempLogRoot;

constexpr int kThreads = 8;
constexpr int kRunsPerThread = 6;

const std::string kBannerFormat = "bandrec clearLog V4.W1442.1";
const std::string kNoNeedFormat =
        "clearLogFolder %s size is %ld M. Recycle size is %ld M,no need clear log";
const std::string kNeedFormat =
        "clearLogFolder %s size is %d M. Recycle size is %d M, need clear size is %d M.";
const std::string kListedRemoval = "removeFileAndGetSize Remove File:";
const std::string kTreeRemoval = "clearLogs Remove File:";

bool isBanner(const Event& e) {
    return e.kind == Event::kLog && e.format == kBannerFormat;
}

// A log root of named and unnamed log folders, 3 M per trace file, so that runs asking for
// different recycle sizes remove different amounts, and a run's 11 M never takes everything.
void buildRoot(TempLogRoot& root) {
    std::vector<std::string> named;
    for (const char* folder : {"L1", "L2", "L3", "L4", "L5"}) {
        std::vector<std::string> index;
        for (int i = 0; i < 4; ++i) {
            std::string file = std::string(folder) + "/BRLog_PS_" + std::to_string(i) + ".dmp";
            root.addFile(file, 30 * kTenthMBytes);
            index.push_back(root.at(file + ".dmp"));
        }
        root.writeIndex(std::string(folder) + "/file_tree.txt", index);
        named.push_back(root.at(folder));
    }
    root.addFile("U/BRLog_L1_0.dmp", 30 * kTenthMBytes);
    root.addFile("U/BRLog_L1_1.dmp", 30 * kTenthMBytes);
    root.writeIndex("file_tree.txt", named);
}

struct RunRecords {
    pid_t thread;
    std::vector<size_t> records;  // indices of the run's records after its banner
};

// Splits the recorded events into runs: a thread's banner begins its next run.
std::vector<RunRecords> splitRuns(const std::vector<Event>& events) {
    std::vector<RunRecords> runs;
    std::map<pid_t, size_t> current;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        if (isBanner(e)) {
            current[e.thread] = runs.size();
            runs.push_back({e.thread, {}});
            continue;
        }
        auto it = current.find(e.thread);
        if (it == current.end()) {
            ADD_FAILURE() << "a record before its thread's banner: " << e.describe();
            continue;
        }
        runs[it->second].records.push_back(i);
    }
    return runs;
}

// The path a removal line names, or "" for any other record.
std::string removedPath(const Event& e) {
    if (e.kind != Event::kLog) return "";
    if (e.format == kListedRemoval + "%s") return e.text.substr(kListedRemoval.size());
    if (e.format == kTreeRemoval + "%s.") {
        return e.text.substr(kTreeRemoval.size(), e.text.size() - kTreeRemoval.size() - 1);
    }
    return "";
}

// The root and size in M that a run's size gate reports.
bool gateSize(const Event& e, std::string* root, long* size) {
    if (e.kind != Event::kLog || (e.format != kNoNeedFormat && e.format != kNeedFormat)) {
        return false;
    }
    const std::string prefix = "clearLogFolder ";
    size_t end = e.text.find(" size is ");
    if (end == std::string::npos) return false;
    *root = e.text.substr(prefix.size(), end - prefix.size());
    return sscanf(e.text.c_str() + end, " size is %ld M", size) == 1;
}

// What is on disk, file by file, as the runs so far must have left it.
class Ledger {
  public:
    void add(const TempLogRoot& root) {
        for (const std::string& relative : test::listTree(root.path())) {
            struct stat st;
            std::string path = root.at(relative);
            if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                mFiles[path] = {bytesToTenthM(st.st_size), false};
            }
        }
    }
    // The size in M the walk of `root` must find.
    long sizeOf(const std::string& root) const {
        int64_t tenthM = 0;
        for (const auto& [path, file] : mFiles) {
            if (!file.removed && path.compare(0, root.size() + 1, root + "/") == 0) {
                tenthM += file.tenthM;
            }
        }
        return static_cast<long>(tenthM / kTenthMPerM);
    }
    // False when `path` was never there or is gone already.
    bool remove(const std::string& path) {
        auto it = mFiles.find(path);
        if (it == mFiles.end() || it->second.removed) return false;
        it->second.removed = true;
        return true;
    }
    void expectOnDisk() const {
        for (const auto& [path, file] : mFiles) {
            struct stat st;
            EXPECT_EQ(!file.removed, lstat(path.c_str(), &st) == 0) << path;
        }
    }
    int removedCount() const {
        int count = 0;
        for (const auto& entry : mFiles) count += entry.second.removed ? 1 : 0;
        return count;
    }

  private:
    struct File {
        int64_t tenthM;
        bool removed;
    };
    std::map<std::string, File> mFiles;
};

TEST(ConcurrentRuns, NeverOverlapAndEachSeesThePreviousOnesDisk) {
    static const struct {
        const char* name;
        int roots;
    } kCases[] = {{"one root", 1}, {"three roots", 3}, {"a root per thread", kThreads}};

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        test::resetEvents();
        std::vector<std::unique_ptr<TempLogRoot>> roots;
        Ledger ledger;
        for (int i = 0; i < c.roots; ++i) {
            roots.push_back(std::make_unique<TempLogRoot>());
            buildRoot(*roots.back());
            ledger.add(*roots.back());
        }

        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const std::string root = roots[t % c.roots]->path();
                // From "remove almost nothing" to "remove everything it may".
                for (int run = 0; run < kRunsPerThread; ++run) {
                    recyleLogPath(root.c_str(), ((t + run) % 4) * 20);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();

        const std::vector<Event> events = test::events();
        std::vector<RunRecords> runs = splitRuns(events);
        ASSERT_EQ(static_cast<size_t>(kThreads * kRunsPerThread), runs.size());
        std::sort(runs.begin(), runs.end(), [](const RunRecords& a, const RunRecords& b) {
            return a.records.front() < b.records.front();
        });

        for (const RunRecords& run : runs) {
            ASSERT_FALSE(run.records.empty()) << "a run that did nothing past its banner";
            // Between a run's first and last record only other threads' banners may fall.
            for (size_t i = run.records.front(); i <= run.records.back(); ++i) {
                const Event& e = events[i];
                ASSERT_TRUE(e.thread == run.thread || isBanner(e))
                        << "record " << i << " of another run inside a run: " << e.describe();
            }
            std::string root;
            long size = -1;
            ASSERT_TRUE(gateSize(events[run.records.front()], &root, &size))
                    << events[run.records.front()].describe();
            EXPECT_EQ(ledger.sizeOf(root), size) << "a run measured a disk no run left";
            for (size_t i : run.records) {
                const Event& e = events[i];
                EXPECT_NE(VTLOG_ERROR, e.priority) << e.describe();
                std::string removed = removedPath(e);
                if (removed.empty()) continue;
                // Folder index files are small and not in the ledger's sums, but must be there.
                EXPECT_TRUE(ledger.remove(removed)) << "removed twice or never there: " << removed;
            }
        }
        EXPECT_GT(ledger.removedCount(), 0);
        ledger.expectOnDisk();
    }
}

}  // namespace
}  // namespace bandrec
