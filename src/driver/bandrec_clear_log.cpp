#include "driver/bandrec_clear_log.h"

#include "driver/type_list_members.h"

namespace bandrec {

// A given control is held by reference and must outlive the recycler; without one, mOwnControl
// serves.
bandrec_clear_log::bandrec_clear_log(FileSystem& fileSystem, RunControl* control)
    : mFileSystem(fileSystem),
      mControl(control != nullptr ? *control : mOwnControl),
      mOpenFolders(fileSystem) {}

// A run ends with its recycler, also when an exception ends it.
bandrec_clear_log::~bandrec_clear_log() {
    mOpenFolders.reportRefusals();
}

void bandrec_clear_log::clearArray() {
    clearFolderIndexLists(folderIndexLists(*this));
}

}  // namespace bandrec
