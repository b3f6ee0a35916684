#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bandrecrecycle/bandrecrecycle.h"
#include "driver/recycle_entry.h"
#include "fs/units.h"
#include "support/child_process.h"
#include "support/faulty_file_system.h"
#include "support/fork_during_run.h"
#include "support/overlap_check.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

const char kBanner[] = "D BANDREC_CLEAR_LOG: bandrec clearLog V4.W1442.1";

// Holds the run mutex on a thread of its own for as long as it lives.
class MutexHolder {
  public:
    MutexHolder()
        : mThread([this] {
              pthread_mutex_lock(&mlock);
              std::unique_lock<std::mutex> lock(mState);
              mHeld = true;
              mChanged.notify_all();
              mChanged.wait(lock, [this] { return mRelease; });
              pthread_mutex_unlock(&mlock);
          }) {
        std::unique_lock<std::mutex> lock(mState);
        mChanged.wait(lock, [this] { return mHeld; });
    }
    ~MutexHolder() {
        {
            std::lock_guard<std::mutex> lock(mState);
            mRelease = true;
        }
        mChanged.notify_all();
        mThread.join();
    }

  private:
    std::mutex mState;
    std::condition_variable mChanged;
    bool mHeld = false;
    bool mRelease = false;
    std::thread mThread;
};

TEST(RecycleEntry, LogsBannerThenGate) {
    test::resetEvents();
    test::TempLogRoot root;

    EXPECT_EQ(0, recyleLogPath(root.path().c_str(), 10));

    EXPECT_EQ((std::vector<std::string>{kBanner, "I BANDREC_CLEAR_LOG: clearLogFolder " +
                                                         root.path() +
                                                         " size is 0 M. Recycle size is 10 M,no "
                                                         "need clear log"}),
              test::describedEvents());
    auto banner = test::events().front();
    EXPECT_EQ("bandrec clearLog V4.W1442.1", banner.format);
    EXPECT_EQ(VTLOG_DEBUG, banner.priority);
}

// A refused call logs its reason and returns without the run mutex, so it returns even while
// another thread holds the mutex.
TEST(RecycleEntry, RefusesUnusablePaths) {
    const std::string tooLong = "/" + std::string(241, 'x');
    const struct {
        const char* name;
        const char* path;
        std::string error;
    } kCases[] = {
            {"null", nullptr, "E BANDREC_CLEAR_LOG: recyleLogPath: invalid log root path"},
            {"empty", "", "E BANDREC_CLEAR_LOG: recyleLogPath: invalid log root path"},
            {"242 characters", tooLong.c_str(),
             "E BANDREC_CLEAR_LOG: Log root path too long: " + tooLong},
    };
    for (const auto& c : kCases) {
        test::resetEvents();
        {
            MutexHolder busy;
            EXPECT_EQ(0, recyleLogPath(c.path, 5)) << c.name;
        }
        EXPECT_EQ((std::vector<std::string>{kBanner, c.error}), test::describedEvents()) << c.name;
        // The stoppable entry refuses the same way, whatever it is asked to wait for.
        for (bool wait : {true, false}) {
            test::resetEvents();
            RecycleOptions options;
            options.wait = wait;
            RecycleResult result;
            {
                MutexHolder busy;
                result = recycle(c.path, 5, options);
            }
            EXPECT_EQ(RecycleStatus::kInvalidRoot, result.status) << c.name;
            EXPECT_EQ((std::vector<std::string>{kBanner, c.error}), test::describedEvents())
                    << c.name;
        }
    }
}

TEST(RecycleEntry, AcceptsTheLongestRoot) {
    test::resetEvents();
    const std::string longest = "/" + std::string(240, 'y');

    recyleLogPath(longest.c_str(), 5);

    EXPECT_EQ((std::vector<std::string>{
                      kBanner, "E BANDREC_CLEAR_LOG: get the file " + longest + " status, errno=2",
                      "I BANDREC_CLEAR_LOG: clearLogFolder " + longest +
                              " size is 0 M. Recycle size is 5 M,no need clear log"}),
              test::describedEvents());
}

TEST(RecycleEntry, MutexIsHeldThroughTheRunAndReleasedAfter) {
    test::resetEvents();
    test::TempLogRoot root;
    int inRun = -1;
    test::setLogHook([&](const test::Event& e) {
        if (e.priority != VTLOG_INFO) return;
        inRun = pthread_mutex_trylock(&mlock);
        if (inRun == 0) pthread_mutex_unlock(&mlock);
    });

    recyleLogPath(root.path().c_str(), 0);
    test::setLogHook(nullptr);

    EXPECT_EQ(EBUSY, inRun);
    ASSERT_EQ(0, pthread_mutex_trylock(&mlock)) << "released after the run";
    pthread_mutex_unlock(&mlock);
}

TEST(RecycleEntry, RunsOfTwoThreadsDoNotOverlap) {
    test::TempLogRoot first;
    test::TempLogRoot second;
    first.addFile("A/trace", 3 * kTenthMBytes * kTenthMPerM);
    second.addFolder("B");

    test::OverlapResult result =
            test::runOverlapping(&recyleLogPath, first.path(), second.path(), 1);

    test::expectSerialised(result);
    // Each run measured its own root.
    std::vector<std::string> infos = test::logTexts(VTLOG_INFO);
    ASSERT_EQ(2u, infos.size());
    EXPECT_NE(std::string::npos, infos[0].find(first.path() + " size is 3 M"));
    EXPECT_NE(std::string::npos, infos[1].find(second.path() + " size is 0 M"));
}

using Lines = std::vector<std::string>;

const std::string kI = "I BANDREC_CLEAR_LOG: ";
const std::string kE = "E BANDREC_CLEAR_LOG: ";
const std::string kListedPrefix = "D BANDREC_CLEAR_LOG: removeFileAndGetSize Remove File:";
const std::string kWalkPrefix = "D BANDREC_CLEAR_LOG: clearLogs Remove File:";
const std::string kFailedPrefix = "E BANDREC_CLEAR_LOG: remove ";
const std::string kRefusedPrefix = "E BANDREC_CLEAR_LOG: Refuse to remove ";
const std::string kCleanPrefix = "I BANDREC_CLEAR_LOG: Clean brlog size is ";
const std::string kPassPrefix = "I BANDREC_CLEAR_LOG: Begin to clear ";
const std::string kPause = "usleep(500000)";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A log folder as the capture service writes it: trace files of `tenthM` each, and an index
// naming each with its marker, then any `extraLines`.
void addLogFolder(test::TempLogRoot& root, const std::string& folder, const Lines& files,
                  int64_t tenthM, const Lines& extraLines = {}) {
    root.addFolder(folder);
    Lines index;
    for (const std::string& file : files) {
        root.addFile(folder + "/" + file + ".dmp", tenthM * kTenthMBytes);
        index.push_back(root.at(folder + "/" + file + ".dmp.dmp"));
    }
    index.insert(index.end(), extraLines.begin(), extraLines.end());
    root.writeIndex(folder + "/file_tree.txt", index);
}

// A folder of every pass, 2 M a file, 26 M in all: N1 (not named by the top index; one file it
// does not list), T1 (named), RN (running), E_EE_1 (an EE folder without an index).
void buildMixedRoot(test::TempLogRoot& root, const Lines& extraN1Lines = {}) {
    root.writeIndex("file_tree.txt", {root.at("T1"), root.at("RN")});
    addLogFolder(root, "N1", {"BRLog_PS_1", "BRLog_PS_2", "BRLog_PS_3"}, 20, extraN1Lines);
    root.addFile("N1/unlisted.dmp", 20 * kTenthMBytes);
    addLogFolder(root, "T1", {"BRLog_L1_1", "BRLog_L1_2", "BRLog_L1_3"}, 20);
    addLogFolder(root, "RN", {"BRLog_PS_1", "BRLog_PS_2", "BRLog_PS_3", "BRLog_PS_4", "BRLog_PS_5"},
                 20);
    root.addFile("E_EE_1/BRLog_PS_1.dmp", 20 * kTenthMBytes);
}

// The folders beneath `root`, links not followed.
std::vector<std::string> foldersBeneath(const std::string& root) {
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path());
    }
    return folders;
}

// What an observer was told, one removal after another.
struct Observed {
    struct Seen {
        std::string path;
        int64_t tenthM;
        int pass;
        bool isFolder;
    };
    std::vector<Seen> removals;

    static void onRemoval(const Removal& removal, void* context) {
        static_cast<Observed*>(context)->removals.push_back(
                {removal.path, removal.tenthM, removal.pass, removal.isFolder});
    }
    RecycleOptions options() {
        RecycleOptions options;
        options.onRemoval = &Observed::onRemoval;
        options.context = this;
        return options;
    }
};

// The pass of a folder of buildMixedRoot.
int passOf(const test::TempLogRoot& root, const std::string& path) {
    static const struct {
        const char* folder;
        int pass;
    } kFolders[] = {{"N1/", 1}, {"T1/", 2}, {"RN/", 3}, {"E_EE_1/", 5}};
    for (const auto& f : kFolders) {
        if (startsWith(path, root.at(f.folder))) return f.pass;
    }
    return 0;
}

// Everything a result says, held against the records, the observer and the disk.
TEST(Recycle, ResultAgreesWithTheRecordsTheRemovalsAndTheDisk) {
    static const struct {
        const char* name;
        int recycleSize;
        bool outsideLine;         // N1's index also names a file outside the root
        const char* failRemoval;  // removals of this name fail with EACCES
        RecycleStatus status;
        int32_t needM;
    } kCases[] = {
            {"nothing to do", 26, false, nullptr, RecycleStatus::kNothingToDo, 0},
            {"need met", 20, false, nullptr, RecycleStatus::kNeedMet, 6},
            {"need not met", -1000, false, nullptr, RecycleStatus::kNeedNotMet, 1026},
            {"refused removal", 20, true, nullptr, RecycleStatus::kNeedMet, 6},
            {"failed removals", -1000, false, "BRLog_PS_2.dmp", RecycleStatus::kNeedNotMet, 1026},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempLogRoot root;
        buildMixedRoot(root,
                       c.outsideLine ? Lines{"/outside/the/root/BRLog_PS_9.dmp.dmp"} : Lines{});
        const size_t foldersBefore = foldersBeneath(root.path()).size();
        test::FaultyFileSystem fileSystem;
        if (c.failRemoval != nullptr) {
            fileSystem.failOn(test::FaultyFileSystem::kUnlinkAt, c.failRemoval, EACCES);
        }
        Observed observed;
        test::resetEvents();

        const RecycleResult result =
                runRecycle(root.path().c_str(), c.recycleSize, fileSystem, observed.options());

        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(260, result.sizeTenthM);
        EXPECT_EQ(c.needM, result.needM);
        Lines removed;
        int failed = 0;
        int refused = 0;
        std::string lastClean;
        const Lines events = test::describedEvents();
        for (size_t i = 0; i < events.size(); ++i) {
            const std::string& e = events[i];
            // A listed file is named before its removal, which may then fail.
            if (startsWith(e, kListedPrefix)) {
                const std::string path = e.substr(kListedPrefix.size());
                if (i + 1 == events.size() ||
                    !startsWith(events[i + 1], kFailedPrefix + path + " failed")) {
                    removed.push_back(path);
                }
            }
            if (startsWith(e, kWalkPrefix)) {
                removed.push_back(e.substr(kWalkPrefix.size(), e.size() - kWalkPrefix.size() - 1));
            }
            if (startsWith(e, kFailedPrefix) && e.find(" failed, errno=13") != std::string::npos) {
                ++failed;
            }
            if (startsWith(e, kRefusedPrefix)) ++refused;
            if (startsWith(e, kCleanPrefix)) lastClean = e.substr(kCleanPrefix.size());
        }
        // Every removal record stands for a file that left the disk, told to the observer once,
        // with its size and its pass, in the order of the records; each folder removed is told
        // of too, with its pass.
        Lines told;
        int64_t toldTenthM = 0;
        int toldFolders = 0;
        for (const Observed::Seen& seen : observed.removals) {
            if (seen.isFolder) {
                ++toldFolders;
                EXPECT_FALSE(root.exists(seen.path.substr(root.path().size() + 1))) << seen.path;
                EXPECT_EQ(0, seen.tenthM) << seen.path;
                EXPECT_EQ(passOf(root, seen.path + "/"), seen.pass) << seen.path;
                continue;
            }
            told.push_back(seen.path);
            toldTenthM += seen.tenthM;
            EXPECT_FALSE(root.exists(seen.path.substr(root.path().size() + 1))) << seen.path;
            const bool isIndex = seen.path.size() > 13 &&
                                 seen.path.compare(seen.path.size() - 13, 13, "file_tree.txt") == 0;
            EXPECT_EQ(isIndex ? 0 : 20, seen.tenthM) << seen.path;
            EXPECT_EQ(passOf(root, seen.path), seen.pass) << seen.path;
        }
        EXPECT_EQ(removed, told);
        EXPECT_EQ(static_cast<int32_t>(removed.size()), result.filesRemoved);
        EXPECT_EQ(failed, result.removalsFailed);
        EXPECT_EQ(refused, result.removalsRefused);
        EXPECT_EQ(c.failRemoval != nullptr, failed > 0);
        EXPECT_EQ(c.outsideLine, refused > 0);
        EXPECT_EQ(toldTenthM, result.freedTenthM);
        EXPECT_EQ(static_cast<int32_t>(foldersBefore - foldersBeneath(root.path()).size()),
                  result.foldersRemoved);
        EXPECT_EQ(toldFolders, result.foldersRemoved);
        if (c.status == RecycleStatus::kNothingToDo) {
            EXPECT_EQ("", lastClean);
        } else if (c.status == RecycleStatus::kNeedMet) {
            EXPECT_EQ(std::to_string(result.freedTenthM / kTenthMPerM) + " M", lastClean);
        }
    }
}

// recycle is the run recyleLogPath makes: on two copies of one root, at one path, the same
// records, pauses and removals, in the same order.
TEST(Recycle, MakesTheRunOfRecyleLogPath) {
    for (int recycleSize : {26, 20, 0}) {
        SCOPED_TRACE(recycleSize);
        test::TempLogRoot root;
        buildMixedRoot(root);
        test::resetEvents();
        recyleLogPath(root.path().c_str(), recycleSize);
        const Lines classic = test::describedEvents();
        const Lines classicLeft = test::listTree(root.path());

        root.clear();
        buildMixedRoot(root);
        test::resetEvents();
        (void)recycle(root.path().c_str(), recycleSize);

        EXPECT_EQ(classic, test::describedEvents());
        EXPECT_EQ(classicLeft, test::listTree(root.path()));
    }
}

// A stop asked for at any pause after a removal ends the run there: no other removal, pause or
// pass follows, only the budget check the removal was on its way to and the record of the
// stop.
TEST(Recycle, StopAtEveryPauseEndsTheRunAfterThatRemoval) {
    test::TempLogRoot root;
    buildMixedRoot(root);
    test::resetEvents();
    (void)recycle(root.path().c_str(), 0);
    int pauses = 0;
    for (const std::string& e : test::describedEvents()) pauses += e == kPause;
    ASSERT_GT(pauses, 10);

    for (int stopAt = 1; stopAt <= pauses; ++stopAt) {
        SCOPED_TRACE(stopAt);
        root.clear();
        buildMixedRoot(root);
        test::resetEvents();
        std::atomic<bool> stop{false};
        int seen = 0;
        test::setLogHook([&](const test::Event& e) {
            if (e.kind == test::Event::kUsleep && ++seen == stopAt) stop = true;
        });
        RecycleOptions options;
        options.stop = &stop;

        const RecycleResult result = recycle(root.path().c_str(), 0, options);
        test::setLogHook(nullptr);

        EXPECT_EQ(RecycleStatus::kStopped, result.status);
        const Lines events = test::describedEvents();
        size_t at = 0;
        int counted = 0;
        int removals = 0;
        for (; at < events.size() && counted < stopAt; ++at) {
            counted += events[at] == kPause;
            removals +=
                    startsWith(events[at], kListedPrefix) || startsWith(events[at], kWalkPrefix);
        }
        ASSERT_EQ(stopAt, counted);
        for (size_t i = at; i < events.size(); ++i) {
            EXPECT_TRUE(startsWith(events[i], kCleanPrefix) || i + 1 == events.size()) << events[i];
        }
        EXPECT_EQ(kI + "recycle: stopped by the caller after " + std::to_string(removals) +
                          " removals",
                  events.back());
        EXPECT_EQ(removals, result.filesRemoved);
    }
}

// The other places a stop is read: before the gate, in the pause before the top index, and
// before a pass. Nothing is removed, and nothing after the stop is logged but its record.
TEST(Recycle, StopBeforeTheGateAtTheIndexPauseAndBeforeAPass) {
    static const struct {
        const char* name;
        const char* stopAfter;  // the event after which the stop is set; nullptr: set before
        int lastEvents;         // events from the stop on: the gate, the pause, the pruning
    } kCases[] = {
            {"before the gate", nullptr, 1},
            {"in the pause before the top index", "sleep(1)", 3},
            {"before the first pass", "mTreeFolderArray size", 5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempLogRoot root;
        buildMixedRoot(root);
        const std::string before = test::fingerprintTree(root.path());
        test::resetEvents();
        std::atomic<bool> stop{c.stopAfter == nullptr};
        test::setLogHook([&](const test::Event& e) {
            if (c.stopAfter != nullptr && e.describe().find(c.stopAfter) != std::string::npos) {
                stop = true;
            }
        });
        RecycleOptions options;
        options.stop = &stop;

        const RecycleResult result = recycle(root.path().c_str(), 0, options);
        test::setLogHook(nullptr);

        EXPECT_EQ(RecycleStatus::kStopped, result.status);
        EXPECT_EQ(0, result.filesRemoved);
        EXPECT_EQ(before, test::fingerprintTree(root.path()));
        const Lines events = test::describedEvents();
        ASSERT_EQ(static_cast<size_t>(c.lastEvents) + 1, events.size());
        EXPECT_EQ(kBanner, events.front());
        EXPECT_EQ(kI + "recycle: stopped by the caller after 0 removals", events.back());
        if (c.stopAfter != nullptr) {
            EXPECT_NE(std::string::npos, events[events.size() - 2].find(c.stopAfter));
        }
    }
}

// A stop asked for while an index is read, the root's or a folder's, is read there: the reading
// ends, and with it the run, before anything is removed, its record last.
TEST(Recycle, StopWhileAnIndexIsReadEndsTheRun) {
    static const struct {
        const char* name;
        int reading;       // the index file read when the stop comes: 1 the top one, 2 the next
        const char* last;  // the event before the stop's record
    } kCases[] = {
            {"the top index", 1, "sleep(1)"},
            {"a folder's index", 2,
             "I BANDREC_CLEAR_LOG: Begin to clear mNormalFolderArray size: 1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempLogRoot root;
        buildMixedRoot(root);
        const std::string before = test::fingerprintTree(root.path());
        std::atomic<bool> stop{false};
        test::FaultyFileSystem fileSystem;
        auto stopNow = [&stop] { stop = true; };
        // At the first read of the index file opened `reading`-th.
        std::function<void()> atOpen = [&] { fileSystem.beforeRead("file_tree.txt", stopNow); };
        if (c.reading == 2) {
            atOpen = [&, first = atOpen] { fileSystem.beforeOpen("file_tree.txt", first); };
        }
        fileSystem.beforeOpen("file_tree.txt", atOpen);
        RecycleOptions options;
        options.stop = &stop;
        test::resetEvents();

        const RecycleResult result = runRecycle(root.path().c_str(), -1000, fileSystem, options);

        EXPECT_EQ(RecycleStatus::kStopped, result.status);
        EXPECT_EQ(0, result.filesRemoved);
        EXPECT_EQ(before, test::fingerprintTree(root.path()));
        const Lines events = test::describedEvents();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(c.last, events[events.size() - 2]);
        EXPECT_EQ(kI + "recycle: stopped by the caller after 0 removals", events.back());
    }
}

// Without waiting, a call meets a run that holds the mutex with kBusy at once, having logged
// only its banner; with the mutex free it runs as usual.
TEST(Recycle, WithoutWaitingAnswersBusyWhileAnotherRunHoldsTheMutex) {
    test::TempLogRoot root;
    root.addFile("A/trace", 3 * kTenthMBytes * kTenthMPerM);
    const std::string before = test::fingerprintTree(root.path());
    RecycleOptions options;
    options.wait = false;
    {
        MutexHolder busy;
        test::resetEvents();
        EXPECT_EQ(RecycleStatus::kBusy, recycle(root.path().c_str(), 0, options).status);
        EXPECT_EQ((Lines{kBanner}), test::describedEvents());
    }
    EXPECT_EQ(before, test::fingerprintTree(root.path()));

    test::resetEvents();
    const RecycleResult result = recycle(root.path().c_str(), 5, options);
    EXPECT_EQ(RecycleStatus::kNothingToDo, result.status);
    EXPECT_EQ(30, result.sizeTenthM);
    EXPECT_EQ(2u, test::describedEvents().size());
}

// Another process's run holds the root's lock: a caller that will not wait is told so at once,
// having seen only the banner; one that waits runs once the lock is let go.
TEST(Recycle, WithoutWaitingAnswersBusyWhileAnotherProcessHoldsTheRoot) {
    test::TempLogRoot root;
    root.addFile("A/trace", 3 * kTenthMBytes * kTenthMPerM);
    const std::string before = test::fingerprintTree(root.path());
    // A descriptor of its own is another holder, as another process's would be.
    const int held = open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    RecycleOptions options;
    options.wait = false;
    test::resetEvents();

    EXPECT_EQ(RecycleStatus::kBusy, recycle(root.path().c_str(), 0, options).status);

    EXPECT_EQ((Lines{kBanner}), test::describedEvents());
    EXPECT_EQ(before, test::fingerprintTree(root.path()));
    close(held);
    test::resetEvents();
    EXPECT_EQ(RecycleStatus::kNothingToDo, recycle(root.path().c_str(), 5, options).status);
}

// Another process that merely holds the root open with a shared lock, as any process that may
// open it can, holds off the run's lock: a caller that will not wait is told so at once; one
// that waits reads its stop meanwhile and ends with it, having removed nothing.
TEST(Recycle, StopEndsTheWaitForTheRootsLock) {
    test::TempLogRoot root;
    root.addFile("A/trace", 3 * kTenthMBytes * kTenthMPerM);
    const std::string before = test::fingerprintTree(root.path());
    test::LockingChild reader(root.path(), LOCK_SH, 30);
    ASSERT_TRUE(reader.holds());

    RecycleOptions trying;
    trying.wait = false;
    test::resetEvents();
    EXPECT_EQ(RecycleStatus::kBusy, recycle(root.path().c_str(), 0, trying).status);
    EXPECT_EQ((Lines{kBanner}), test::describedEvents());

    std::atomic<bool> stop{false};
    RecycleOptions waiting;
    waiting.stop = &stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stop = true;
    });
    test::resetEvents();
    const auto start = std::chrono::steady_clock::now();
    const RecycleResult result = recycle(root.path().c_str(), 0, waiting);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    stopper.join();

    EXPECT_EQ(RecycleStatus::kStopped, result.status);
    EXPECT_LT(took.count(), 1.5) << "the stop was not read while the run waited";
    EXPECT_EQ((Lines{kBanner, kI + "recycle: stopped by the caller after 0 removals"}),
              test::describedEvents());
    EXPECT_EQ(before, test::fingerprintTree(root.path()));
    EXPECT_EQ(0, pthread_mutex_trylock(&mlock)) << "the run mutex is free after the call";
    pthread_mutex_unlock(&mlock);
}

// A child forked by another thread while a run is paused holds nothing of that run: neither the
// mutex nor the root's descriptor, whose description carries the root's lock. Its own call runs
// once the parent's run has ended (a child that hangs is ended by its alarm), and the parent's
// next call never waits for a child, nor is it told kBusy because of one.
TEST(Recycle, ChildForkedDuringARunHoldsNothingOfIt) {
    for (const test::ForkCase& c : test::kForkCases) {
        test::resetEvents();
        test::TempLogRoot root;
        root.addFile("A/trace", 3 * kTenthMBytes * kTenthMPerM);
        test::TempLogRoot other;

        const test::ForkOutcome outcome =
                test::forkDuringRun(&recycle, root.path(), other.path(), c.child);

        test::expectChildHeldNothing(c, outcome);
    }
}

// The file system's root is no root to recycle, however spelt.
TEST(Recycle, FileSystemRootIsAnInvalidRoot) {
    for (const char* root : {"/", "//", "/.."}) {
        test::resetEvents();
        EXPECT_EQ(RecycleStatus::kInvalidRoot, recycle(root, 1000000).status) << root;
        EXPECT_EQ((Lines{kBanner, "E BANDREC_CLEAR_LOG: Refuse log root " + std::string(root) +
                                          ": the file system's root"}),
                  test::describedEvents())
                << root;
    }
}

// The roots and sizes recyleLogPath takes as they come and recycle refuses before it removes
// anything, with one ERROR record: a root spelt otherwise than its top index spells it, one that
// is missing or no folder, and a negative size. recyleLogPath runs on each as it always has.
TEST(Recycle, RefusesUnsafeRootsAndSizesThatRecyleLogPathTakes) {
    test::TempLogRoot root;
    const std::string elsewhere = test::makeTempDir("bandrec_link");
    const std::string link = elsewhere + "/root";
    ASSERT_EQ(0, symlink(root.path().c_str(), link.c_str()));
    const std::string relative =
            std::filesystem::relative(root.path(), std::filesystem::current_path()).string();
    std::string doubled = root.path();
    doubled.insert(doubled.rfind('/'), "/");
    const std::string missing = root.at("missing");
    const std::string file = root.at("N1/BRLog_PS_1.dmp");
    const std::string spelling = ": the top index names folders under ";

    static const char* const kOldRoot = "/data/vendor/bandrec_old";
    const struct {
        const char* name;
        std::string path;
        int recycleSize;
        bool oldIndex;  // the top index names the folders under kOldRoot
        RecycleStatus status;
        Lines records;        // recycle's, after the banner (and the pause before the index)
        bool classicRemoves;  // recyleLogPath removes something from the same root
    } kCases[] = {
            {"trailing slash",
             root.path() + "/",
             0,
             false,
             RecycleStatus::kInvalidRoot,
             {kI + "clearLogFolder " + root.path() +
                      "/ size is 26 M. Recycle size is 0 M, need "
                      "clear size is 26 M.",
              "sleep(1)", kI + "Parser total folders 2 from top file_tree.txt",
              kE + "Refuse log root " + root.path() + "/" + spelling + root.path()},
             true},
            {"doubled slash",
             doubled,
             0,
             false,
             RecycleStatus::kInvalidRoot,
             {kI + "clearLogFolder " + doubled +
                      " size is 26 M. Recycle size is 0 M, need clear size is 26 M.",
              "sleep(1)", kI + "Parser total folders 2 from top file_tree.txt",
              kE + "Refuse log root " + doubled + spelling + root.path()},
             true},
            {"relative",
             relative,
             0,
             false,
             RecycleStatus::kInvalidRoot,
             {kI + "clearLogFolder " + relative +
                      " size is 26 M. Recycle size is 0 M, need clear size is 26 M.",
              "sleep(1)", kI + "Parser total folders 2 from top file_tree.txt",
              kE + "Refuse log root " + relative + spelling + root.path()},
             true},
            {"through a link",
             link,
             0,
             false,
             RecycleStatus::kInvalidRoot,
             {kI + "clearLogFolder " + link +
                      " size is 26 M. Recycle size is 0 M, need clear size is 26 M.",
              "sleep(1)", kI + "Parser total folders 2 from top file_tree.txt",
              kE + "Refuse log root " + link + spelling + root.path()},
             true},
            {"an old root's index",
             root.path(),
             0,
             true,
             RecycleStatus::kInvalidRoot,
             {kI + "clearLogFolder " + root.path() +
                      " size is 26 M. Recycle size is 0 M, need clear size is 26 M.",
              "sleep(1)", kI + "Parser total folders 2 from top file_tree.txt",
              kE + "Refuse log root " + root.path() + spelling + kOldRoot},
             true},
            {"missing",
             missing,
             0,
             false,
             RecycleStatus::kInvalidRoot,
             {kE + "get the file " + missing + " status, errno=2",
              kI + "clearLogFolder " + missing +
                      " size is 0 M. Recycle size is 0 M,no need clear log"},
             false},
            {"a file",
             file,
             0,
             false,
             RecycleStatus::kInvalidRoot,
             {kI + "clearLogFolder " + file +
                      " size is 2 M. Recycle size is 0 M, need clear size is 2 M.",
              kE + "Refuse log root " + file + ": not a folder"},
             false},
            {"a negative size",
             root.path(),
             -1,
             false,
             RecycleStatus::kInvalidSize,
             {kE + "Refuse recycle size -1 M: below 0"},
             true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        root.clear();
        buildMixedRoot(root);
        if (c.oldIndex) {
            root.writeIndex("file_tree.txt",
                            {std::string(kOldRoot) + "/T1", std::string(kOldRoot) + "/RN"});
        }
        const std::string before = test::fingerprintTree(root.path());
        test::resetEvents();

        const RecycleResult result = recycle(c.path.c_str(), c.recycleSize);

        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(0, result.filesRemoved);
        EXPECT_EQ(before, test::fingerprintTree(root.path()));
        Lines expected{kBanner};
        expected.insert(expected.end(), c.records.begin(), c.records.end());
        EXPECT_EQ(expected, test::describedEvents());
        EXPECT_EQ(1u, test::logTexts(VTLOG_ERROR).size());

        // recyleLogPath: no refusal of its own, the run it always made.
        test::resetEvents();
        recyleLogPath(c.path.c_str(), c.recycleSize);
        for (const std::string& e : test::describedEvents()) {
            EXPECT_FALSE(startsWith(e, kE + "Refuse log root") ||
                         startsWith(e, kE + "Refuse recycle size"))
                    << e;
        }
        EXPECT_EQ(c.classicRemoves, before != test::fingerprintTree(root.path()));
    }
    unlink(link.c_str());
    rmdir(elsewhere.c_str());
}

// A root spelt otherwise runs as recyleLogPath runs it when the caller accepts the spelling;
// a top index that is missing or names nothing is no reason to refuse a root.
TEST(Recycle, RunsWhatItDoesNotRefuse) {
    test::TempLogRoot root;
    const struct {
        const char* name;
        std::string path;
        bool acceptOtherSpelling;
        Lines topIndex;  // none: no top index
        bool hasIndex;
    } kCases[] = {
            {"spelt otherwise, accepted", root.path() + "/", true, {}, true},
            {"no top index", root.path(), false, {}, false},
            {"a top index naming nothing", root.path(), false, {}, true},
            {"a top index of EE folders only", root.path(), false, {root.at("E_EE_1")}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The same root before each of the two runs.
        const auto rebuild = [&] {
            root.clear();
            buildMixedRoot(root);
            if (!c.hasIndex) {
                ASSERT_EQ(0, unlink(root.at("file_tree.txt").c_str()));
            } else if (!c.acceptOtherSpelling) {
                root.writeIndex("file_tree.txt", c.topIndex);
            }
        };
        ASSERT_NO_FATAL_FAILURE(rebuild());
        test::resetEvents();
        recyleLogPath(c.path.c_str(), 20);
        const Lines classic = test::describedEvents();
        const Lines classicLeft = test::listTree(root.path());

        ASSERT_NO_FATAL_FAILURE(rebuild());
        RecycleOptions options;
        options.acceptOtherSpelling = c.acceptOtherSpelling;
        test::resetEvents();
        const RecycleResult result = recycle(c.path.c_str(), 20, options);

        EXPECT_NE(RecycleStatus::kInvalidRoot, result.status);
        EXPECT_EQ(classic, test::describedEvents());
        EXPECT_EQ(classicLeft, test::listTree(root.path()));
    }
}

// A call from inside the run's observer, on the run's thread with the mutex held, answers
// kBusy at once, waiting or not; the run goes on to its end.
TEST(Recycle, CallFromTheObserverAnswersBusy) {
    test::TempLogRoot root;
    buildMixedRoot(root);
    struct Inner {
        std::string root;
        std::vector<RecycleStatus> statuses;
        int classicCalls = 0;
    } inner{root.path(), {}, 0};
    RecycleOptions options;
    options.context = &inner;
    options.onRemoval = [](const Removal&, void* context) {
        auto* in = static_cast<Inner*>(context);
        RecycleOptions waiting;
        RecycleOptions trying;
        trying.wait = false;
        in->statuses.push_back(recycle(in->root.c_str(), 0, waiting).status);
        in->statuses.push_back(recycle(in->root.c_str(), 0, trying).status);
        in->classicCalls += recyleLogPath(in->root.c_str(), -1000) == 0;
    };
    test::resetEvents();

    const RecycleResult result = recycle(root.path().c_str(), 0, options);

    EXPECT_EQ(RecycleStatus::kNeedNotMet, result.status);
    ASSERT_GT(result.filesRemoved, 0);
    // The observer is told of each file and each folder removed.
    const int told = result.filesRemoved + result.foldersRemoved;
    EXPECT_EQ(std::vector<RecycleStatus>(2 * told, RecycleStatus::kBusy), inner.statuses);
    EXPECT_EQ(told, inner.classicCalls);
    int banners = 0;
    for (const std::string& e : test::describedEvents()) banners += e == kBanner;
    EXPECT_EQ(1 + 3 * told, banners) << "each inner call logged its banner only";
    EXPECT_EQ(0, pthread_mutex_trylock(&mlock));
    pthread_mutex_unlock(&mlock);
}

// The tenth-M of the regular files beneath `root`, each file counted on its own.
int64_t diskTenthM(const std::string& root) {
    int64_t tenthM = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            tenthM += static_cast<int64_t>(entry.file_size()) / kTenthMBytes;
        }
    }
    return tenthM;
}

// Whatever the observer throws at any removal, of any type, that removal counts in full, the
// run goes no further, and it ends as a failure does: its record, kEndedEarly, and counts that
// agree with the disk.
TEST(Recycle, ObserverThrowingEndsTheRunWithTrueCounts) {
    test::TempLogRoot root;
    buildMixedRoot(root);
    const int64_t beforeTenthM = diskTenthM(root.path());
    const RecycleResult whole = recycle(root.path().c_str(), 0);
    // Files and folders alike are told of, and either may throw.
    const int removals = whole.filesRemoved + whole.foldersRemoved;
    ASSERT_GT(whole.filesRemoved, 10);
    ASSERT_GT(whole.foldersRemoved, 0);

    struct Thrower {
        int throwAt;
        bool standard;
        int seen = 0;
        int folders = 0;  // of those seen
    };
    for (bool standard : {true, false}) {
        for (int throwAt = 1; throwAt <= removals; ++throwAt) {
            SCOPED_TRACE(std::string(standard ? "std::runtime_error" : "int") + " at removal " +
                         std::to_string(throwAt));
            root.clear();
            buildMixedRoot(root);
            const size_t foldersBefore = foldersBeneath(root.path()).size();
            Thrower thrower{throwAt, standard};
            RecycleOptions options;
            options.context = &thrower;
            options.onRemoval = [](const Removal& removal, void* context) {
                auto* t = static_cast<Thrower*>(context);
                t->folders += removal.isFolder;
                if (++t->seen != t->throwAt) return;
                if (t->standard) throw std::runtime_error("the observer failed");
                throw 7;
            };
            test::resetEvents();

            const RecycleResult result = recycle(root.path().c_str(), 0, options);

            EXPECT_EQ(RecycleStatus::kEndedEarly, result.status);
            EXPECT_EQ(throwAt, thrower.seen) << "no removal after the exception";
            EXPECT_EQ(throwAt - thrower.folders, result.filesRemoved);
            // The folders the walk had emptied by then still go, untold.
            EXPECT_LE(thrower.folders, result.foldersRemoved);
            EXPECT_EQ(static_cast<int32_t>(foldersBefore - foldersBeneath(root.path()).size()),
                      result.foldersRemoved);
            EXPECT_EQ(beforeTenthM - diskTenthM(root.path()), result.freedTenthM);
            EXPECT_EQ(std::string("E BANDREC_CLEAR_LOG: recyleLogPath: run ended early: ") +
                              (standard ? "the observer failed"
                                        : "onRemoval threw an exception that is not a "
                                          "std::exception"),
                      test::describedEvents().back());
            EXPECT_EQ(0, pthread_mutex_trylock(&mlock));
            pthread_mutex_unlock(&mlock);
        }
    }
}

// A thread that ends inside the observer (pthread_exit unwinds it, as a cancellation does) is
// let go: the run does not catch it, the thread ends with its value and the mutex is free.
TEST(Recycle, ThreadEndedInTheObserverEnds) {
    test::TempLogRoot root;
    buildMixedRoot(root);
    static int endedHere;
    pthread_t thread;
    struct Call {
        std::string root;
    } call{root.path()};
    ASSERT_EQ(0, pthread_create(
                         &thread, nullptr,
                         [](void* arg) -> void* {
                             RecycleOptions options;
                             options.onRemoval = [](const Removal&, void*) {
                                 pthread_exit(&endedHere);
                             };
                             recycle(static_cast<Call*>(arg)->root.c_str(), 0, options);
                             return nullptr;
                         },
                         &call));
    void* result = nullptr;
    ASSERT_EQ(0, pthread_join(thread, &result));
    EXPECT_EQ(&endedHere, result);
    EXPECT_EQ(0, pthread_mutex_trylock(&mlock)) << "the run mutex is free after the join";
    pthread_mutex_unlock(&mlock);
}

// A failure thrown in the middle of a run ends it with kEndedEarly and its record; what the run
// had removed by then is still counted, and the mutex is free.
TEST(Recycle, FailureEndsTheRunWithWhatItHadCounted) {
    test::TempLogRoot root;
    buildMixedRoot(root);
    test::resetEvents();
    int pauses = 0;
    test::setLogHook([&](const test::Event& e) {
        if (e.kind == test::Event::kUsleep && ++pauses == 2) throw std::bad_alloc();
    });

    const RecycleResult result = recycle(root.path().c_str(), 0);
    test::setLogHook(nullptr);

    EXPECT_EQ(RecycleStatus::kEndedEarly, result.status);
    EXPECT_EQ(2, result.filesRemoved);
    EXPECT_EQ(26, result.needM);
    EXPECT_EQ("E BANDREC_CLEAR_LOG: recyleLogPath: run ended early: std::bad_alloc",
              test::describedEvents().back());
    EXPECT_EQ(0, pthread_mutex_trylock(&mlock));
    pthread_mutex_unlock(&mlock);
}

}  // namespace
}  // namespace bandrec
