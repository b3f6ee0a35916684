#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "bandrecrecycle/bandrecrecycle.h"
#include "fs/units.h"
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

}  // namespace
}  // namespace bandrec
