// Type-balanced thinning of one folder: one file per log type per sweep, sparing a protected
// number of entries of every type.
#include <stdint.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "driver/bandrec_clear_log.h"

namespace bandrec {

namespace {

// The first entry of these lists is a type's oldest trace and its context: it is taken only
// once the list is down to three entries.
constexpr int kKeepFirstAbove = 3;
// A list that loses at most this many entries in one thinning is erased from directly; a list
// that loses more is indexed once, so that a long thinning never rescans it.
constexpr size_t kDirectErasures = 4;

// One list while it is thinned. Erasing an entry erases every entry of the same text. In a long
// thinning the erased entries are only marked, and the list is compacted, its order kept, when
// the thinning ends. The list must not change otherwise meanwhile.
class ThinnedList {
  public:
    ThinnedList(PathList* list, bool keepsFirst, size_t protect)
        : mList(list),
          mKeepsFirst(keepsFirst),
          mIndexed(list->size() > protect + kDirectErasures),
          mLive(list->size()) {}
    ~ThinnedList() { compact(); }

    ThinnedList(const ThinnedList&) = delete;
    ThinnedList& operator=(const ThinnedList&) = delete;

    bool keepsFirst() const { return mKeepsFirst; }
    // The number of entries not erased.
    size_t size() const { return mLive; }
    // The entry at `rank` (0 or 1) among those not erased.
    const std::string& at(size_t rank) const {
        return (*mList)[mIndexed ? (rank == 0 ? mFirst : mSecond) : rank];
    }
    // Erases the entry at `rank` and every entry equal to it.
    void eraseAll(size_t rank);

  private:
    static constexpr uint32_t kNone = UINT32_MAX;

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
    size_t mFirst = 0;                // the first entry not erased
    size_t mSecond = 1;               // the next one after it
    std::vector<bool> mErased;        // by position
    std::vector<uint32_t> mNextSame;  // the next position of the same text, or kNone
    std::unordered_map<std::string_view, uint32_t> mFirstSame;  // text -> its first position
};

void ThinnedList::buildIndex() {
    const size_t count = mList->size();
    mErased.assign(count, false);
    mNextSame.assign(count, kNone);
    mFirstSame.reserve(count);
    for (size_t i = count; i-- > 0;) {
        auto [it, inserted] = mFirstSame.try_emplace((*mList)[i], static_cast<uint32_t>(i));
        if (!inserted) {
            mNextSame[i] = it->second;
            it->second = static_cast<uint32_t>(i);
        }
    }
}

void ThinnedList::eraseAll(size_t rank) {
    if (!mIndexed) {
        const std::string text = (*mList)[rank];
        mList->erase(std::remove(mList->begin(), mList->end(), text), mList->end());
        mLive = mList->size();
        return;
    }
    if (mErased.empty()) buildIndex();
    auto same = mFirstSame.find(at(rank));
    for (uint32_t position = same->second; position != kNone; position = mNextSame[position]) {
        mErased[position] = true;
        --mLive;
    }
    // Everything before mFirst and between mFirst and mSecond is erased already, so both only
    // move forward.
    mFirst = nextLive(mFirst);
    mSecond = nextLive(std::max(mSecond, mFirst + 1));
}

void ThinnedList::compact() {
    if (!mIndexed || mErased.empty()) return;
    size_t kept = 0;
    for (size_t i = 0; i < mList->size(); ++i) {
        if (mErased[i]) continue;
        if (kept != i) (*mList)[kept] = std::move((*mList)[i]);
        ++kept;
    }
    mList->resize(kept);
}

}  // namespace

bool bandrec_clear_log::removeLogByProtectFileNum(int protectNum) {
    const int protect = std::max(protectNum, 0);
    const size_t kept = static_cast<size_t>(protect);
    // The order of a sweep, which is not the order of declaration.
    ThinnedList sweep[] = {
            {&mL1Array, true, kept},        {&mDAKArray, true, kept},
            {&mPSArray, true, kept},        {&mDMDSPMLTArray, true, kept},
            {&mMD2GMLTArray, true, kept},   {&mASTL1Array, true, kept},
            {&mFDDSPMLTArray, true, kept},  {&mMALMOASMArray, true, kept},
            {&mLTEExtMDArray, false, kept}, {&mEMDArray, false, kept},
    };
    bool deleted = true;
    while (deleted) {
        deleted = false;
        for (ThinnedList& list : sweep) {
            const int count = static_cast<int>(list.size());
            if (count <= protect) continue;
            const size_t chosen = list.keepsFirst() && count > kKeepFirstAbove ? 1 : 0;
            // The chosen entry stays listed when its removal meets the budget.
            if (deleteFileAndcheckSize(list.at(chosen))) return true;
            list.eraseAll(chosen);
            deleted = true;
        }
    }
    return false;
}

}  // namespace bandrec
