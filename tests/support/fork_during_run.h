// A child forked by another thread while a run is under way, and what the child and the parent
// can do afterwards.
#ifndef BANDREC_TESTS_SUPPORT_FORK_DURING_RUN_H
#define BANDREC_TESTS_SUPPORT_FORK_DURING_RUN_H

#include <string>

#include "bandrecrecycle/bandrecrecycle.h"

namespace bandrec::test {

using StoppableEntry = RecycleResult (*)(const char*, int, const RecycleOptions&);

// What the child does once forked.
enum class ForkedChild {
    kCallsOnTheRunsRoot,   // calls the library on the root of the parent's run, then execs
    kCallsOnAnotherRoot,   // calls it on another root, then execs
    kLivesWithoutCalling,  // lives on for 8 s without calling it (a worker forked without exec)
};

struct ForkOutcome {
    bool forked = false;
    bool childCallReturned = false;  // the child's call returned before its alarm of 10 s
    RecycleStatus trying = RecycleStatus::kEndedEarly;   // the parent's next call, without waiting
    RecycleStatus waiting = RecycleStatus::kEndedEarly;  // and the one after, waiting
    double seconds = 0;                                  // how long the parent's two calls took
};

// Every kind of child, each named for the test's messages: the cases of a test that forks during
// a run, whichever entry point it calls.
struct ForkCase {
    const char* name;
    ForkedChild child;
};
inline constexpr ForkCase kForkCases[] = {
        {"calls on another root", ForkedChild::kCallsOnAnotherRoot},
        {"calls on the run's root", ForkedChild::kCallsOnTheRunsRoot},
        {"lives on without calling", ForkedChild::kLivesWithoutCalling},
};

// Runs `recycle` on `root` (with something to clear, so that its run pauses) on a thread of its
// own and forks while that run is held in its first pause. Once the run has ended and the child
// has exited (a calling child) the parent calls `recycle` on `root` again, without waiting and
// then waiting, with a recycle size it fits; a child that lives on is killed after that.
ForkOutcome forkDuringRun(StoppableEntry recycle, const std::string& root,
                          const std::string& otherRoot, ForkedChild child);

// Checks, as test expectations, that a child of `c` held nothing of the run: a calling child's
// call returned, and the parent's two calls found nothing to do without waiting for the child.
void expectChildHeldNothing(const ForkCase& c, const ForkOutcome& outcome);

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_FORK_DURING_RUN_H
