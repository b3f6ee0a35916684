// Sets the running folder apart and leaves the normal folders only those the top index omits.
#include "policy/tree_pruning.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "platform/log.h"

namespace bandrec {
namespace {

// The running folder is shown with at most this many characters.
constexpr size_t kShownFolderLength = 127;

}  // namespace

void eraseNamed(PathList* list, const PathList& names) {
    if (list->empty() || names.empty()) return;
    // string_view equality compares the lengths before the bytes.
    std::unordered_set<std::string_view> named(names.begin(), names.end());
    list->eraseIf([&](const ListedPath& entry) { return named.count(entry) > 0; });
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
