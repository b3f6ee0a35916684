// Two runs started so that the second begins while the first is in the middle of its work.
#ifndef BANDREC_TESTS_SUPPORT_OVERLAP_CHECK_H
#define BANDREC_TESTS_SUPPORT_OVERLAP_CHECK_H

#include <string>
#include <vector>

#include "support/platform_recorder.h"

namespace bandrec::test {

using RecycleFunction = int (*)(const char*, int);

struct OverlapResult {
    std::vector<Event> events;  // everything both runs recorded, in order
    pid_t first = 0;            // the first run's thread
    pid_t second = 0;           // the second run's thread
    bool overlapped = false;    // the second run logged past its banner inside the first run
};

// Calls `recycle(firstRoot, recycleSize)` on one thread; at its first log record after the
// banner, calls `recycle(secondRoot, recycleSize)` on another thread and gives that run a
// chance to overlap: it waits until the second run has logged its banner, then a little more.
OverlapResult runOverlapping(RecycleFunction recycle, const std::string& firstRoot,
                             const std::string& secondRoot, int recycleSize);

// Every record of the second run except its banner comes after the first run's last record.
void expectSerialised(const OverlapResult& result);

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_OVERLAP_CHECK_H
