// Type-balanced thinning of one folder's type lists, sparing a protected number of each type.
#ifndef BANDREC_POLICY_PROTECTED_COUNT_REMOVAL_H
#define BANDREC_POLICY_PROTECTED_COUNT_REMOVAL_H

#include <functional>
#include <string_view>

#include "index/type_lists.h"
#include "policy/thinned_list.h"

namespace bandrec {

// Removes the file of one listed entry and answers true when the run has now removed enough.
using RemoveListedFile = std::function<bool(std::string_view entry)>;

// Thins the kSweepLists lists of `sweep` (in sweep order): a round takes one entry of each list
// longer than `protectNum` (0 when negative), by `removeFile`, and erases every entry of its
// text; rounds go on while one takes something. True as soon as `removeFile` answers true, the
// entry it was given still listed.
bool thinLists(ThinnedList* sweep, int protectNum, const RemoveListedFile& removeFile);

// One such thinning of the type lists of `lists`.
bool removeByProtectedCount(const FolderIndexLists& lists, int protectNum,
                            const RemoveListedFile& removeFile);

}  // namespace bandrec

#endif  // BANDREC_POLICY_PROTECTED_COUNT_REMOVAL_H
