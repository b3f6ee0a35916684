// The driver's first phase: open the log root, measure it and decide how much the run must
// remove.
#include <errno.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "driver/bandrec_clear_log.h"
#include "platform/log.h"

namespace bandrec {

namespace {

// How long a run that waits for another holder of its root's lock sleeps between two tries, the
// caller's stop read after each: a blocking flock could be held by any process that may open
// the root, for as long as it likes. Not sleep(3) or usleep(3), the pauses that tests record.
constexpr int kRootLockRetryMillis = 50;

}  // namespace

bool bandrec_clear_log::lockRunRoot() {
    for (;;) {
        // Where the file system or a policy grants no lock, the run goes on without one; a dry
        // run's file system takes none.
        if (mFileSystem.lock(mOpenFolders.rootFd(), LOCK_EX | LOCK_NB) != -EWOULDBLOCK) return true;
        if (!mControl.options.wait) {
            mControl.rootBusy = true;
            return false;
        }
        if (stopRequested()) return false;
        (void)poll(nullptr, 0, kRootLockRetryMillis);
    }
}

bool bandrec_clear_log::openRunRoot() {
    // A root that cannot be opened is measured by its path alone, which logs why.
    if (mOpenFolders.openRoot(mLogRoot) < 0) return true;
    // However the path is spelt, the folder the file system starts at holds far more than logs.
    struct stat top;
    if (mFileSystem.statAt(AT_FDCWD, "/", &top, 0) == 0 &&
        deviceOf(top) == mOpenFolders.rootDev() && inodeOf(top) == mOpenFolders.rootIno()) {
        BANDREC_LOGE("Refuse log root %s: the file system's root", mLogRoot.c_str());
        mControl.rootRefused = true;
        return false;
    }
    // Runs of other processes on the same root take turns.
    return lockRunRoot();
}

bool bandrec_clear_log::refuseUnopenedRoot() {
    if (mControl.refusals != Refusals::kSafe || mOpenFolders.rootFd() >= 0) return false;
    mControl.rootRefused = true;
    // A root that is gone has been named by the gate's measurement already; one that is there
    // but is no folder, or will not open, is named here.
    struct stat st;
    if (mFileSystem.statAt(AT_FDCWD, mLogRoot.c_str(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) {
            BANDREC_LOGE("Refuse log root %s: it cannot be opened", mLogRoot.c_str());
        } else {
            BANDREC_LOGE("Refuse log root %s: not a folder", mLogRoot.c_str());
        }
    }
    return true;
}

void bandrec_clear_log::clearLogFolder(const char* path, int recycleSize) {
    mLogRoot = path;
    if (!openRunRoot()) return;
    uint64_t size = checkFolderSize(path);
    // The need is formed in 32 bits from the low half of the size, as callers have always seen.
    int32_t need =
            static_cast<int32_t>(static_cast<uint32_t>(size) - static_cast<uint32_t>(recycleSize));
    mNeedClearSize = need;
    mControl.result.needM = need > 0 ? need : 0;
    if (need <= 0) {
        // Passed as long: a 64-bit value under %ld is undefined where long has 32 bits.
        BANDREC_LOGI("clearLogFolder %s size is %ld M. Recycle size is %ld M,no need clear log",
                     path, static_cast<long>(size), static_cast<long>(recycleSize));
        (void)refuseUnopenedRoot();
        return;
    }
    BANDREC_LOGI("clearLogFolder %s size is %d M. Recycle size is %d M, need clear size is %d M.",
                 path, static_cast<int>(size), recycleSize, need);
    if (refuseUnopenedRoot()) return;
    mDeletedSize = 0;
    runRecyclePasses();
}

}  // namespace bandrec
