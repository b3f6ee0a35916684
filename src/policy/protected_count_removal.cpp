// Type-balanced thinning of one folder: one file per log type per sweep, sparing a protected
// number of entries of every type.
#include "policy/protected_count_removal.h"

#include <stdint.h>

#include <algorithm>

namespace bandrec {

namespace {

// The first entry of a list that keeps it (kTypeLists) is a type's oldest trace and its
// context: it is taken only once the list is down to three entries.
constexpr int kKeepFirstAbove = 3;

}  // namespace

bool removeByProtectedCount(const FolderIndexLists& lists, int protectNum,
                            const RemoveListedFile& removeFile) {
    SweepLists sweep(lists);
    return thinLists(sweep.lists(), protectNum, removeFile);
}

bool thinLists(ThinnedList* sweep, int protectNum, const RemoveListedFile& removeFile) {
    const int protect = std::max(protectNum, 0);
    bool deleted = true;
    while (deleted) {
        deleted = false;
        for (size_t i = 0; i < kSweepLists; ++i) {
            ThinnedList& list = sweep[i];
            const int count = static_cast<int>(list.size());
            if (count <= protect) continue;
            const size_t chosen = list.keepsFirst() && count > kKeepFirstAbove ? 1 : 0;
            // The chosen entry stays listed when its removal meets the budget.
            if (removeFile(list.at(chosen))) return true;
            list.eraseAll(chosen);
            deleted = true;
        }
    }
    return false;
}

}  // namespace bandrec
