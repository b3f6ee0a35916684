#include "support/fork_during_run.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/held_pause.h"

namespace bandrec::test {
namespace {

// A recycle size that every test root fits.
constexpr int kRoomy = 1000000;

}  // namespace

ForkOutcome forkDuringRun(StoppableEntry recycle, const std::string& root,
                          const std::string& otherRoot, ForkedChild child) {
    ForkOutcome outcome;
    HeldPause pause;
    std::thread run([&] { recycle(root.c_str(), 0, RecycleOptions()); });
    pause.waitUntilHeld();

    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (child == ForkedChild::kLivesWithoutCalling) {
            // Not sleep(3), which the test programs fake.
            (void)poll(nullptr, 0, 8000);
            _exit(0);
        }
        alarm(10);
        const std::string& called = child == ForkedChild::kCallsOnTheRunsRoot ? root : otherRoot;
        recycle(called.c_str(), kRoomy, RecycleOptions());
        // Ends through exec: a leak checker would count the objects of the paused run, which
        // the child has no thread to free, as lost.
        execl("/bin/true", "true", static_cast<char*>(nullptr));
        _exit(2);
    }
    outcome.forked = pid > 0;
    pause.release();
    run.join();
    if (pid > 0 && child != ForkedChild::kLivesWithoutCalling) {
        int status = -1;
        waitpid(pid, &status, 0);
        outcome.childCallReturned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    RecycleOptions trying;
    trying.wait = false;
    const auto start = std::chrono::steady_clock::now();
    outcome.trying = recycle(root.c_str(), kRoomy, trying).status;
    outcome.waiting = recycle(root.c_str(), kRoomy, RecycleOptions()).status;
    outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (pid > 0 && child == ForkedChild::kLivesWithoutCalling) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return outcome;
}

void expectChildHeldNothing(const ForkCase& c, const ForkOutcome& outcome) {
    ASSERT_TRUE(outcome.forked) << c.name;
    if (c.child != ForkedChild::kLivesWithoutCalling) {
        EXPECT_TRUE(outcome.childCallReturned) << c.name << ": the child's call hung";
    }
    EXPECT_EQ(RecycleStatus::kNothingToDo, outcome.trying) << c.name;
    EXPECT_EQ(RecycleStatus::kNothingToDo, outcome.waiting) << c.name;
    EXPECT_LT(outcome.seconds, 4) << c.name << ": the parent waited for the child";
}

}  // namespace bandrec::test
