// One type list while a folder is thinned, erasing by text without rescanning the list.
#ifndef BANDREC_POLICY_THINNED_LIST_H
#define BANDREC_POLICY_THINNED_LIST_H

#include <stdint.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "driver/type_lists.h"

namespace bandrec {

// One list while it is thinned. Erasing an entry erases every entry of the same text. In a long
// thinning the erased entries are only marked, and the list is compacted, its order kept, when
// the thinning ends. The list must not change otherwise meanwhile.
class ThinnedList {
  public:
    // `indexed` when the list may lose more than a few entries before the thinning ends: the
    // list is then indexed once; otherwise each erasure scans it.
    ThinnedList(PathList* list, bool keepsFirst, bool indexed)
        : mList(list), mKeepsFirst(keepsFirst), mIndexed(indexed), mLive(list->size()) {}
    ~ThinnedList() { compact(); }

    ThinnedList(const ThinnedList&) = delete;
    ThinnedList& operator=(const ThinnedList&) = delete;

    bool keepsFirst() const { return mKeepsFirst; }
    // The number of entries not erased.
    size_t size() const { return mLive; }
    // The entry at `rank` (0 or 1) among those not erased.
    const ListedPath& at(size_t rank) const {
        return (*mList)[mIndexed ? (rank == 0 ? mFirst : mSecond) : rank];
    }
    // Erases the entry at `rank` and every entry equal to it.
    void eraseAll(size_t rank);

  private:
    // The text at a position of mByText, or a text searched for.
    static std::string_view textOf(const PathList& list, uint32_t position) {
        return list[position].view();
    }
    static std::string_view textOf(const PathList&, std::string_view text) { return text; }

    void buildIndex();
    size_t nextLive(size_t position) const {
        while (position < mErased.size() && mErased[position]) ++position;
        return position;
    }
    void compact();

    PathList* mList;
    const bool mKeepsFirst;
    const bool mIndexed;
    size_t mLive;
    // Indexed lists only, once the first entry is erased:
    size_t mFirst = 0;              // the first entry not erased
    size_t mSecond = 1;             // the next one after it
    std::vector<bool> mErased;      // by position
    std::vector<uint32_t> mByText;  // every position, sorted by its text
};

// Sorted in place, four bytes per entry: the entries of one text are neighbours, found by a
// binary search.
inline void ThinnedList::buildIndex() {
    const size_t count = mList->size();
    mErased.assign(count, false);
    mByText.resize(count);
    for (size_t i = 0; i < count; ++i) mByText[i] = static_cast<uint32_t>(i);
    const PathList& list = *mList;
    std::sort(mByText.begin(), mByText.end(),
              [&list](uint32_t a, uint32_t b) { return list[a].view() < list[b].view(); });
}

inline void ThinnedList::eraseAll(size_t rank) {
    if (!mIndexed) {
        // The text stays in place while the list erases it.
        const ListedPath text = (*mList)[rank];
        mList->eraseEqual(text);
        mLive = mList->size();
        return;
    }
    if (mErased.empty()) buildIndex();
    const std::string_view text = at(rank).view();
    const PathList& list = *mList;
    auto [first, last] = std::equal_range(
            mByText.begin(), mByText.end(), text,
            [&list](const auto& a, const auto& b) { return textOf(list, a) < textOf(list, b); });
    for (auto it = first; it != last; ++it) {
        mErased[*it] = true;
        --mLive;
    }
    // Everything before mFirst and between mFirst and mSecond is erased already, so both only
    // move forward.
    mFirst = nextLive(mFirst);
    mSecond = nextLive(std::max(mSecond, mFirst + 1));
}

inline void ThinnedList::compact() {
    if (!mIndexed || mErased.empty()) return;
    mList->eraseMarked(mErased);
}

// The ten type lists while they are thinned, in the order of a sweep.
inline constexpr size_t kSweepLists = kTypeListCount;

class SweepLists {
  public:
    // `indexed(list)` decides for each list whether it is indexed (see ThinnedList).
    template <typename Indexed>
    SweepLists(bandrec_clear_log& r, Indexed indexed)
        : SweepLists(r, indexed, std::make_index_sequence<kSweepLists>()) {}

    ThinnedList* lists() { return mLists; }

  private:
    template <typename Indexed, size_t... i>
    SweepLists(bandrec_clear_log& r, Indexed indexed, std::index_sequence<i...>)
        : mLists{{&typeList(r, kSweepOrder[i]), kTypeLists[kSweepOrder[i]].keepsFirst,
                  indexed(typeList(r, kSweepOrder[i]))}...} {}

    ThinnedList mLists[kSweepLists];
};

}  // namespace bandrec

#endif  // BANDREC_POLICY_THINNED_LIST_H
