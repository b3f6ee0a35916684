// The recycler's deletion policies: those of src/policy/ over the run's lists, removing through
// the run's deleted-size budget.
#include <string>
#include <string_view>

#include "driver/bandrec_clear_log.h"
#include "driver/type_list_members.h"
#include "policy/escalation.h"
#include "policy/protected_count_removal.h"
#include "policy/tree_pruning.h"

namespace bandrec {

void bandrec_clear_log::removeTreeFolderInNomal() {
    setRunningFolderApart(&mNormalFolderArray, &mTreeFolderArray, &mRunningArray);
}

bool bandrec_clear_log::removeLogByProtectFileNum(int protectNum) {
    return removeByProtectedCount(
            folderIndexLists(*this), protectNum,
            [this](std::string_view entry) { return deleteFileAndcheckSize(std::string(entry)); });
}

bool bandrec_clear_log::checkRemoveFileOneByOne(bool isRunning) {
    return thinStepByStep(folderIndexLists(*this), isRunning, [this](std::string_view entry) {
        return deleteFileAndcheckSize(std::string(entry));
    });
}

}  // namespace bandrec
