/*
 * Checks that two recycler runs take turns. The log hook starts the second run from within the
 * first one's first line after the banner and holds the first there, so the two overlap unless a
 * mutex parts them. expectSerialised then judges the recorded events by thread id.
 */
#include "support/overlap_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bandrec::test {
namespace {

const char kBannerFormat[] = "bandrec clearLog V4.W1442.1";

bool isBanner(const Event& e) {
    return e.kind == Event::kLog && e.format == kBannerFormat;
}

}  // namespace

OverlapResult runOverlapping(RecycleFunction recycle, const std::string& firstRoot,
                             const std::string& secondRoot, int recycleSize) {
    resetEvents();
    OverlapResult result;
    std::mutex m;
    std::condition_variable changed;
    bool started = false;
    bool secondBanner = false;
    bool secondWorked = false;
    std::thread second;

    setLogHook([&](const Event& e) {
        std::unique_lock<std::mutex> lock(m);
        if (e.thread == result.second && result.second != 0) {
            (isBanner(e) ? secondBanner : secondWorked) = true;
            changed.notify_all();
            return;
        }
        // The banner is logged ahead of the mutex, so only a later line shows that the first run
        // holds it.
        if (started || isBanner(e)) return;
        started = true;
        second = std::thread([&] {
            {
                std::lock_guard<std::mutex> g(m);
                result.second = gettid();
            }
            recycle(secondRoot.c_str(), recycleSize);
        });
        // Waiting releases `m`, which the second thread needs to store its id and to pass through
        // this hook.
        changed.wait(lock, [&] { return secondBanner; });
        // The second run is now on its way to the mutex; a broken mutex lets it log at once.
        result.overlapped = changed.wait_for(lock, std::chrono::milliseconds(200),
                                             [&] { return secondWorked; });
    });

    std::thread first([&] {
        {
            std::lock_guard<std::mutex> g(m);
            result.first = gettid();
        }
        recycle(firstRoot.c_str(), recycleSize);
    });
    // The first thread assigns `second`, so it must have ended before `second` is looked at. The
    // hook refers to locals and is removed before they go.
    first.join();
    if (second.joinable()) second.join();
    setLogHook(nullptr);
    result.events = events();
    return result;
}

void expectSerialised(const OverlapResult& result) {
    ASSERT_NE(0, result.second) << "the second run never started";
    EXPECT_FALSE(result.overlapped) << "the second run worked while the first held the mutex";
    size_t lastOfFirst = 0;
    // The event count stands for "none yet". If the first run logs last at 4 and the second logs
    // its banner at 2 and work at 5, the check is 5 > 4.
    size_t firstOfSecond = result.events.size();
    for (size_t i = 0; i < result.events.size(); ++i) {
        const Event& e = result.events[i];
        if (e.thread == result.first) lastOfFirst = i;
        if (e.thread == result.second && !isBanner(e) && firstOfSecond == result.events.size()) {
            firstOfSecond = i;
        }
    }
    ASSERT_LT(firstOfSecond, result.events.size()) << "the second run did no work";
    EXPECT_GT(firstOfSecond, lastOfFirst) << "the second run worked while the first was running";
}

}  // namespace bandrec::test
