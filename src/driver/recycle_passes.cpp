// The driver's second phase: read the top index, order and prune the folder lists, then clear
// folders in five passes of falling priority until enough is removed.
#include <unistd.h>

#include <algorithm>

#include "driver/bandrec_clear_log.h"
#include "index/top_index_reader.h"
#include "platform/log.h"

namespace bandrec {

namespace {

constexpr unsigned int kIndexSettleSeconds = 1;

// Unsigned bytes, a prefix first; std::string compares through char_traits<char>, which does
// exactly that. Equal entries keep their order.
void sortFolders(PathList* list) {
    std::stable_sort(list->begin(), list->end());
}

}  // namespace

bool bandrec_clear_log::clearFolder(const std::string& folder, bool deferBin, bool isRunning) {
    if (deferBin && findBinInFolder(folder.c_str()) > 0) {
        // Still being written to: left for a later pass.
        mNormalContainBin.push_back(folder);
        return false;
    }
    if (readDumpFileFromTxtFile(folder.c_str()) != 0 && checkRemoveFileOneByOne(isRunning)) {
        return true;
    }
    if (isRunning) return false;
    return removeAllFileInFolder(folder.c_str(), true);
}

void bandrec_clear_log::runRecyclePasses() {
    std::string topIndex = topIndexPath(mLogRoot);
    mNormalContainBin.clear();
    mRunningArray.clear();
    // Give the capture service a moment to finish writing its index.
    sleep(kIndexSettleSeconds);
    if (readTopFolderTxtFile(&topIndex[0]) <= 0) {
        BANDREC_LOGE("Get nothing from Top tree txt. return then need check next time");
        return;
    }
    sortFolders(&mNormalFolderArray);
    sortFolders(&mEEFolderArray);
    removeTreeFolderInNomal();

    // Passes walk by index: pass 2 appends to mNormalContainBin while pass 4 is still ahead.
    BANDREC_LOGI("Begin to clear mNormalFolderArray size: %d",
                 static_cast<int>(mNormalFolderArray.size()));
    for (size_t i = 0; i < mNormalFolderArray.size(); ++i) {
        if (clearFolder(mNormalFolderArray[i], true, false)) return;
    }
    BANDREC_LOGI("Begin to clear mTreeFolderArray size: %d",
                 static_cast<int>(mTreeFolderArray.size()));
    for (size_t i = 0; i < mTreeFolderArray.size(); ++i) {
        if (clearFolder(mTreeFolderArray[i], true, false)) return;
    }
    BANDREC_LOGI("Begin to clear mRunningArray size: %d", static_cast<int>(mRunningArray.size()));
    for (size_t i = 0; i < mRunningArray.size(); ++i) {
        if (clearFolder(mRunningArray[i], false, true)) return;
    }
    BANDREC_LOGI("Begin to clear mNormalContainBin size: %d",
                 static_cast<int>(mNormalContainBin.size()));
    for (size_t i = 0; i < mNormalContainBin.size(); ++i) {
        if (clearFolder(mNormalContainBin[i], false, false)) return;
    }
    BANDREC_LOGI("Begin to clear  mEEFolderArray size: %d",
                 static_cast<int>(mEEFolderArray.size()));
    for (size_t i = 0; i < mEEFolderArray.size(); ++i) {
        if (clearFolder(mEEFolderArray[i], false, false)) return;
    }
}

}  // namespace bandrec
