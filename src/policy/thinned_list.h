// One type list while a folder is thinned, erasing by text without rescanning the list.
#ifndef BANDREC_POLICY_THINNED_LIST_H
#define BANDREC_POLICY_THINNED_LIST_H

#include <stdint.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/path_list.h"
#include "index/type_lists.h"

namespace bandrec {

// One list while it is thinned. Erasing an entry erases every entry of the same text: the
// erased entries are only marked, through an index of the texts built at the first erasure, and
// the list is compacted, its order kept, when the thinning ends, so that a thinning costs time in
// proportion to the list however many entries it erases. The list must not change otherwise
// meanwhile.
class ThinnedList {
  public:
    ThinnedList(PathList* list, bool keepsFirst)
        : mList(list), mKeepsFirst(keepsFirst), mLive(list->size()) {}
    ~ThinnedList() {
        if (!mErased.empty()) mList->eraseMarked(mErased);
    }

    ThinnedList(const ThinnedList&) = delete;
    ThinnedList& operator=(const ThinnedList&) = delete;

    bool keepsFirst() const { return mKeepsFirst; }
    // The number of entries not erased.
    size_t size() const { return mLive; }
    // The entry at `rank` (0 or 1) among those not erased.
    ListedPath at(size_t rank) const { return (*mList)[rank == 0 ? mFirst : mSecond]; }
    // Erases the entry at `rank` and every entry equal to it.
    void eraseAll(size_t rank);

  private:
    void buildIndex();
    size_t nextLive(size_t position) const {
        while (position < mErased.size() && mErased[position]) ++position;
        return position;
    }

    PathList* mList;
    const bool mKeepsFirst;
    size_t mLive;
    size_t mFirst = 0;   // the first entry not erased
    size_t mSecond = 1;  // the next one after it
    // Once the first entry is erased:
    std::vector<bool> mErased;      // by position
    std::vector<uint32_t> mByText;  // every position, sorted by its text
};

// Four bytes per entry: the entries of one text are neighbours, found by a binary search.
inline void ThinnedList::buildIndex() {
    mErased.assign(mList->size(), false);
    mByText = mList->positionsByText();
}

inline void ThinnedList::eraseAll(size_t rank) {
    if (mErased.empty()) buildIndex();
    auto [first, last] = mList->positionsOf(mByText, at(rank).view());
    for (auto it = first; it != last; ++it) {
        mErased[*it] = true;
        --mLive;
    }
    // Everything before mFirst and between mFirst and mSecond is erased already, so both only
    // move forward.
    mFirst = nextLive(mFirst);
    mSecond = nextLive(std::max(mSecond, mFirst + 1));
}

// The ten type lists while they are thinned, in the order of a sweep.
inline constexpr size_t kSweepLists = kTypeListCount;

class SweepLists {
  public:
    explicit SweepLists(const FolderIndexLists& lists)
        : SweepLists(lists, std::make_index_sequence<kSweepLists>()) {}

    ThinnedList* lists() { return mLists; }

  private:
    template <size_t... i>
    SweepLists(const FolderIndexLists& lists, std::index_sequence<i...>)
        : mLists{{lists.byType[kSweepOrder[i]], kTypeLists[kSweepOrder[i]].keepsFirst}...} {}

    ThinnedList mLists[kSweepLists];
};

}  // namespace bandrec

#endif  // BANDREC_POLICY_THINNED_LIST_H
