// One whole recycle run over a chosen file system: what the exported entry point does on the
// real one, and what a dry run does over a layer that only records removals.
#ifndef BANDREC_DRIVER_RECYCLE_ENTRY_H
#define BANDREC_DRIVER_RECYCLE_ENTRY_H

#include <functional>

#include "driver/bandrec_clear_log.h"
#include "fs/file_system.h"

namespace bandrec {

// The banner, the refusals, the run mutex and one recycler over `fileSystem`. `inspect`, when
// set, sees the recycler after its run, before its per-folder lists are emptied.
void runRecycle(const char* path, int recycleSize, FileSystem& fileSystem,
                const std::function<void(const bandrec_clear_log&)>& inspect = nullptr);

}  // namespace bandrec

#endif  // BANDREC_DRIVER_RECYCLE_ENTRY_H
