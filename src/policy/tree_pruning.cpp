// Sets the running folder apart and leaves the normal folders only those the top index omits.
#include "policy/tree_pruning.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/log.h"

namespace bandrec {
namespace {

// The running folder is shown with at most this many characters.
constexpr size_t kShownFolderLength = 127;

}  // namespace

void eraseNamed(PathList* list, const PathList& names) {
    if (list->empty() || names.empty()) return;
    // Keyed by the list's texts, not by the names: the names, which may be a long index's lines,
    // then cost nothing beyond their own list. A text that a name matches is marked true.
    // string_view equality compares the lengths before the bytes.
    std::unordered_map<std::string_view, bool> named;
    named.reserve(list->size());
    for (const ListedPath& entry : *list) named.emplace(entry.view(), false);
    for (const ListedPath& name : names) {
        auto it = named.find(name.view());
        if (it != named.end()) it->second = true;
    }
    list->eraseIf([&named](const ListedPath& entry) { return named.find(entry.view())->second; });
}

void setRunningFolderApart(PathList* normal, PathList* tree, PathList* running) {
    // The running folder is the index's last folder; without one there is nothing to set apart.
    if (tree->empty()) return;

    eraseNamed(normal, *tree);

    int before = static_cast<int>(tree->size());
    std::string folder = tree->back();
    running->push_back(folder);
    tree->eraseEqual(folder);
    int after = static_cast<int>(tree->size());

    std::string shown = folder.substr(0, kShownFolderLength);
    BANDREC_LOGI("mTreeFolderArray size %d.after deleted %d, mRunning folder %s", before, after,
                 shown.c_str());
}

}  // namespace bandrec
