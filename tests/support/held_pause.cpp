/*
 * Parks the first recorded pause in a read on an empty pipe, flags its arrival under a mutex, and
 * frees it with one byte.
 */
#include "support/held_pause.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/platform_recorder.h"

namespace bandrec::test {

HeldPause::HeldPause() {
    EXPECT_EQ(0, pipe2(mFds, O_CLOEXEC));
    setLogHook([this](const Event& e) { onEvent(e); });
}

HeldPause::~HeldPause() {
    release();
    setLogHook(nullptr);
    close(mFds[0]);
    close(mFds[1]);
}

void HeldPause::waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mState);
    mChanged.wait(lock, [this] { return mHeld; });
}

void HeldPause::release() {
    // Writes once, though the destructor calls this again; a byte written early waits in the pipe.
    if (!mReleased.exchange(true)) {
        EXPECT_EQ(1, write(mFds[1], "x", 1));
    }
}

void HeldPause::onEvent(const Event& e) {
    // Log records return before the exchange, so they leave the hold armed.
    if (e.kind == Event::kLog || !mArmed.exchange(false)) return;
    {
        std::lock_guard<std::mutex> lock(mState);
        mHeld = true;
    }
    mChanged.notify_all();
    char byte;
    (void)!read(mFds[0], &byte, 1);
}

}  // namespace bandrec::test
