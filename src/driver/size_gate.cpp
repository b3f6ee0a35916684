// The driver's first phase: measure the log root and decide how much the run must remove.
#include "driver/bandrec_clear_log.h"
#include "platform/log.h"

namespace bandrec {

void bandrec_clear_log::clearLogFolder(const char* path, int recycleSize) {
    mLogRoot = path;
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
        return;
    }
    BANDREC_LOGI("clearLogFolder %s size is %d M. Recycle size is %d M, need clear size is %d M.",
                 path, static_cast<int>(size), recycleSize, need);
    mDeletedSize = 0;
    runRecyclePasses();
}

}  // namespace bandrec
