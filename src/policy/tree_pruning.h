// Making the folder lists disjoint before the recycle passes.
#ifndef BANDREC_POLICY_TREE_PRUNING_H
#define BANDREC_POLICY_TREE_PRUNING_H

#include "fs/path_list.h"

namespace bandrec {

// Erases from `list` every entry equal to an entry of `names`; the rest keep their order.
// Entries are equal only when they have the same length and the same bytes.
void eraseNamed(PathList* list, const PathList& names);

// Sets the running folder, the last of `tree`, apart into `running`: erases it from `tree` and
// every folder `tree` names from `normal`. Without a tree folder, nothing changes.
void setRunningFolderApart(PathList* normal, PathList* tree, PathList* running);

}  // namespace bandrec

#endif  // BANDREC_POLICY_TREE_PRUNING_H
