// Holds a run in its first pause, as long as a test needs it there.
#ifndef BANDREC_TESTS_SUPPORT_HELD_PAUSE_H
#define BANDREC_TESTS_SUPPORT_HELD_PAUSE_H

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace bandrec::test {

struct Event;

// Holds the first pause of a run until released, blocked in read(2): the run sits in its pause
// at a cancellation point, as in a real sleep(3). Takes the recorder's log hook for its life.
class HeldPause {
  public:
    HeldPause();
    ~HeldPause();
    HeldPause(const HeldPause&) = delete;
    HeldPause& operator=(const HeldPause&) = delete;

    void waitUntilHeld();
    void release();

  private:
    void onEvent(const Event& e);

    int mFds[2] = {-1, -1};
    std::atomic<bool> mArmed{true};
    std::atomic<bool> mReleased{false};
    std::mutex mState;
    std::condition_variable mChanged;
    bool mHeld = false;
};

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_HELD_PAUSE_H
