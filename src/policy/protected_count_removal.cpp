// Type-balanced thinning of one folder: one file per log type per sweep, sparing a protected
// number of entries of every type.
#include <algorithm>

#include "driver/bandrec_clear_log.h"

namespace bandrec {

namespace {

// The first entry of these lists is a type's oldest trace and its context: it is taken only
// once the list is down to three entries.
constexpr int kKeepFirstAbove = 3;

}  // namespace

bool bandrec_clear_log::removeLogByProtectFileNum(int protectNum) {
    const int protect = std::max(protectNum, 0);
    struct SweepList {
        PathList* list;
        bool keepsFirst;
    };
    // The order of a sweep, which is not the order of declaration.
    const SweepList sweep[] = {
            {&mL1Array, true},       {&mDAKArray, true},      {&mPSArray, true},
            {&mDMDSPMLTArray, true}, {&mMD2GMLTArray, true},  {&mASTL1Array, true},
            {&mFDDSPMLTArray, true}, {&mMALMOASMArray, true}, {&mLTEExtMDArray, false},
            {&mEMDArray, false},
    };
    bool deleted = true;
    while (deleted) {
        deleted = false;
        for (const SweepList& entry : sweep) {
            PathList& list = *entry.list;
            const int count = static_cast<int>(list.size());
            if (count <= protect) continue;
            const size_t chosen = entry.keepsFirst && count > kKeepFirstAbove ? 1 : 0;
            // The chosen entry stays listed when its removal meets the budget.
            if (deleteFileAndcheckSize(list[chosen])) return true;
            const std::string text = list[chosen];
            list.erase(std::remove(list.begin(), list.end(), text), list.end());
            deleted = true;
        }
    }
    return false;
}

}  // namespace bandrec
