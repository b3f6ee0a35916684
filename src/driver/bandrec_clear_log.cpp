#include "driver/bandrec_clear_log.h"

#include "driver/type_lists.h"

namespace bandrec {

bandrec_clear_log::bandrec_clear_log(FileSystem& fileSystem, RunControl* control)
    : mFileSystem(fileSystem),
      mControl(control != nullptr ? *control : mOwnControl),
      mOpenFolders(fileSystem) {}

// A run ends with its recycler, also when an exception ends it.
bandrec_clear_log::~bandrec_clear_log() {
    mOpenFolders.reportRefusals();
}

void bandrec_clear_log::clearArray() {
    for (TypeListId id : kClearOrder) typeList(*this, id).clear();
    mDumpFileArray.clear();
}

}  // namespace bandrec
