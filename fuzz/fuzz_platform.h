// The platform as fuzzers see it: log records kept in memory, and the library's pauses, taken
// on the thread that runs the library, returning at once.
#ifndef BANDREC_FUZZ_FUZZ_PLATFORM_H
#define BANDREC_FUZZ_FUZZ_PLATFORM_H

#include <string>
#include <vector>

namespace bandrec::fuzz {

struct Record {
    std::string format;
    std::string text;
};

// The records logged since the last clearRecords(), in order.
std::vector<Record>& records();
void clearRecords();

// While alive, sleep() and usleep() on this thread return at once. Elsewhere (libFuzzer's own
// threads) they really wait.
class InstantPauses {
  public:
    InstantPauses();
    ~InstantPauses();
    InstantPauses(const InstantPauses&) = delete;
    InstantPauses& operator=(const InstantPauses&) = delete;
};

}  // namespace bandrec::fuzz

#endif  // BANDREC_FUZZ_FUZZ_PLATFORM_H
