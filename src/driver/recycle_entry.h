// One whole recycle run over a chosen file system: what the exported entry points do on the
// real one, and what a dry run does over a layer that only records removals.
#ifndef BANDREC_DRIVER_RECYCLE_ENTRY_H
#define BANDREC_DRIVER_RECYCLE_ENTRY_H

#include "bandrecrecycle/bandrecrecycle.h"
#include "driver/bandrec_clear_log.h"
#include "fs/file_system.h"

namespace bandrec {

// The banner, the refusals (`refusals` says which), the run mutex and one recycler over
// `fileSystem`, as `options` ask; what the run did comes back. Nothing it can report
// (std::exception) leaves the call.
RecycleResult runRecycle(const char* path, int recycleSize, FileSystem& fileSystem,
                         const RecycleOptions& options = RecycleOptions(),
                         Refusals refusals = Refusals::kClassic);

}  // namespace bandrec

#endif  // BANDREC_DRIVER_RECYCLE_ENTRY_H
