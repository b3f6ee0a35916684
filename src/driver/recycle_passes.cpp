// The driver's second phase: read the top index, order and prune the folder lists, then clear
// folders in five passes of falling priority until enough is removed.
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "driver/bandrec_clear_log.h"
#include "index/root_spelling.h"
#include "index/top_index_reader.h"
#include "platform/log.h"

namespace bandrec {

namespace {

constexpr unsigned int kIndexSettleSeconds = 1;

// Unsigned bytes, a prefix first. Equal entries keep their order.
void sortFolders(PathList* list) {
    list->stableSort();
}

int listSize(const PathList& list) {
    return static_cast<int>(list.size());
}

}  // namespace

bool bandrec_clear_log::stopRequested() {
    const std::atomic<bool>* stop = mControl.options.stop;
    if (!mControl.stopped && stop != nullptr && stop->load(std::memory_order_acquire)) {
        mControl.stopped = true;
    }
    return mControl.stopped;
}

bool bandrec_clear_log::startPass(int pass) {
    mControl.pass = pass;
    return !stopRequested();
}

bool bandrec_clear_log::recycleFolder(const std::string& folder, bool deferBin, bool isRunning) {
    // Read only beneath the root, as a removal target is reached; a folder that lies elsewhere
    // (or is a link) is refused once and left alone. One that is missing or no folder holds
    // nothing to read.
    unique_fd dir;
    if (openFolderBeneathRoot(folder, &dir) == OpenFolderChain::Target::kRefused) return false;
    if (deferBin && dir.ok() && folderHoldsBin(dir.get(), folder) > 0) {
        // Still being written to: left for a later pass.
        mNormalContainBin.push_back(folder);
        return false;
    }
    const int listed = dir.ok() ? readFolderIndex(dir.get(), folder.c_str()) : 0;
    dir.reset();
    // The caller's stop is read while an index is read too: it ends the run before a removal.
    if (stopRequested()) return true;
    if (listed != 0 && checkRemoveFileOneByOne(isRunning)) return true;
    if (isRunning) return false;
    return removeAllFileInFolder(folder.c_str(), true);
}

bool bandrec_clear_log::runPass(const PathList& folders, bool deferBin, bool isRunning) {
    // By index: passes 1 and 2 append to mNormalContainBin, which pass 4 walks later.
    for (size_t i = 0; i < folders.size(); ++i) {
        if (recycleFolder(folders[i], deferBin, isRunning)) return true;
    }
    return false;
}

bool bandrec_clear_log::refuseOtherSpelling() {
    if (mControl.refusals != Refusals::kSafe || mControl.options.acceptOtherSpelling ||
        spellsRootAsGiven(mTreeFolderArray, mLogRoot)) {
        return false;
    }
    mControl.rootRefused = true;
    const std::string parent(runningFolderParent(mTreeFolderArray));
    if (parent.empty()) {
        BANDREC_LOGE("Refuse log root %s: the top index names folders by no path under it",
                     mLogRoot.c_str());
    } else {
        BANDREC_LOGE("Refuse log root %s: the top index names folders under %s", mLogRoot.c_str(),
                     parent.c_str());
    }
    return true;
}

void bandrec_clear_log::runRecyclePasses() {
    std::string topIndex = topIndexPath(mLogRoot);
    mNormalContainBin.clear();
    mRunningArray.clear();
    // Give the capture service a moment to finish writing its index; a dry run reads it as it
    // is now.
    if (!mControl.options.dryRun) sleep(kIndexSettleSeconds);
    // A stop asked for during the pause ends the run before the index is read.
    if (stopRequested()) return;
    if (readTopFolderTxtFile(&topIndex[0]) <= 0) {
        // A stop seen while the index was read ends the run with its own record.
        if (stopRequested()) return;
        BANDREC_LOGE("Get nothing from Top tree txt. return then need check next time");
        return;
    }
    if (refuseOtherSpelling()) return;
    sortFolders(&mNormalFolderArray);
    sortFolders(&mEEFolderArray);
    removeTreeFolderInNomal();

    if (!startPass(1)) return;
    BANDREC_LOGI("Begin to clear mNormalFolderArray size: %d", listSize(mNormalFolderArray));
    if (runPass(mNormalFolderArray, true, false)) return;
    if (!startPass(2)) return;
    BANDREC_LOGI("Begin to clear mTreeFolderArray size: %d", listSize(mTreeFolderArray));
    if (runPass(mTreeFolderArray, true, false)) return;
    if (!startPass(3)) return;
    BANDREC_LOGI("Begin to clear mRunningArray size: %d", listSize(mRunningArray));
    if (runPass(mRunningArray, false, true)) return;
    if (!startPass(4)) return;
    BANDREC_LOGI("Begin to clear mNormalContainBin size: %d", listSize(mNormalContainBin));
    if (runPass(mNormalContainBin, false, false)) return;
    if (!startPass(5)) return;
    BANDREC_LOGI("Begin to clear  mEEFolderArray size: %d", listSize(mEEFolderArray));
    (void)runPass(mEEFolderArray, false, false);
}

}  // namespace bandrec
