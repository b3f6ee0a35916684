// Sets the running folder apart and leaves the normal folders only those the top index omits.
#include "policy/tree_pruning.h"

#include <stdint.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/log.h"

namespace bandrec {
namespace {

// The running folder is shown with at most this many characters.
constexpr size_t kShownFolderLength = 127;

}  // namespace

void eraseNamed(PathList* list, const PathList& names) {
    if (list->empty() || names.empty()) return;
    // The list's entries by text, four bytes each: the names, which may be a long index's lines,
    // cost nothing beyond their own list, and each is one binary search.
    const std::vector<uint32_t> byText = list->positionsByText();
    std::vector<bool> erased(list->size(), false);
    for (const ListedPath& name : names) {
        auto [first, last] = list->positionsOf(byText, name.view());
        // A name met before has marked its entries already.
        if (first == last || erased[*first]) continue;
        for (auto it = first; it != last; ++it) erased[*it] = true;
    }
    list->eraseMarked(erased);
}

void bandrec_clear_log::removeTreeFolderInNomal() {
    // The running folder is the index's last folder; without one there is nothing to set apart.
    if (mTreeFolderArray.empty()) return;

    eraseNamed(&mNormalFolderArray, mTreeFolderArray);

    int before = static_cast<int>(mTreeFolderArray.size());
    std::string running = mTreeFolderArray.back();
    mRunningArray.push_back(running);
    mTreeFolderArray.eraseEqual(running);
    int after = static_cast<int>(mTreeFolderArray.size());

    std::string shown = running.substr(0, kShownFolderLength);
    BANDREC_LOGI("mTreeFolderArray size %d.after deleted %d, mRunning folder %s", before, after,
                 shown.c_str());
}

}  // namespace bandrec
