/*
 * Copies a recycler's five folder lists into strings that can outlive it.
 */
#include "check/pass_lists.h"

namespace bandrec::tools {

PassLists passLists(const bandrec_clear_log& run) {
    auto strings = [](const PathList& list) {
        return std::vector<std::string>(list.begin(), list.end());
    };
    // Must follow the field order of PassLists; a swap would still compile.
    return {strings(run.mNormalFolderArray), strings(run.mTreeFolderArray),
            strings(run.mRunningArray), strings(run.mNormalContainBin),
            strings(run.mEEFolderArray)};
}

}  // namespace bandrec::tools
