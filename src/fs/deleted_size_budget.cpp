// The run's deleted-size budget: enough is at least kMinimumClearM and at least the need.
#include "driver/bandrec_clear_log.h"
#include "fs/units.h"
#include "platform/log.h"

namespace bandrec {

bool bandrec_clear_log::checkDeleteSizeIfEnough() {
    mControl.result.freedTenthM = mDeletedSize;
    const int32_t deletedM = static_cast<int32_t>(mDeletedSize / kTenthMPerM);
    if (deletedM < kMinimumClearM) {
        BANDREC_LOGI("Clean brlog size is %d M", deletedM);
        return mControl.stopped;
    }
    if (deletedM < mNeedClearSize) return mControl.stopped;
    BANDREC_LOGI("Clean brlog size is %d M", deletedM);
    mControl.budgetMet = true;
    return true;
}

bool bandrec_clear_log::deleteFileAndcheckSize(std::string path) {
    mDeletedSize += removeFileAndGetSize(path.c_str());
    return checkDeleteSizeIfEnough();
}

}  // namespace bandrec
