// How far one folder is thinned: down to the average list length, then lower step by step; the
// running folder no further than three entries per type.
#include "policy/escalation.h"

#include <stdint.h>

#include "policy/thinned_list.h"

namespace bandrec {

namespace {

// The average starts from one imaginary list of this many entries, and only longer lists take
// part, so it is never below it.
constexpr int kAverageBase = 4;
// Lists this short are left out of the average.
constexpr size_t kShortList = 3;
// The running folder keeps at least this many entries of each type.
constexpr int kRunningProtect = 3;

}  // namespace

bool thinStepByStep(const FolderIndexLists& lists, bool isRunning,
                    const RemoveListedFile& removeFile) {
    int32_t sum = kAverageBase;
    int32_t count = 1;
    for (const PathList* list : lists.byType) {
        if (list->size() > kShortList) {
            sum += static_cast<int32_t>(list->size());
            ++count;
        }
    }
    const int32_t average = sum / count;

    if (isRunning) {
        // At most two calls, each a thinning of its own.
        if (removeByProtectedCount(lists, average, removeFile)) return true;
        return average > kAverageBase && removeByProtectedCount(lists, kRunningProtect, removeFile);
    }
    // Down to 0, one step at a time: the same calls, over lists indexed once for all of them
    // and compacted when the escalation ends, so that each step costs its deletions only.
    SweepLists sweep(lists);
    for (int32_t protect = average; protect >= 0; --protect) {
        if (thinLists(sweep.lists(), protect, removeFile)) return true;
    }
    return false;
}

}  // namespace bandrec
