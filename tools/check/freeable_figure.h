// How much one recycle could free at most from a log root, by pass.
#ifndef BANDREC_TOOLS_CHECK_FREEABLE_FIGURE_H
#define BANDREC_TOOLS_CHECK_FREEABLE_FIGURE_H

#include <stdint.h>

#include <string>

#include "fs/file_system.h"

namespace bandrec::tools {

// How many M one recycle could free at most, found by a dry run of the recycler's own code that
// is never satisfied: it removes everything it may.
struct FreeableFigure {
    int64_t sizeTenthM = 0;  // the root as the recycler measures it
    // Freeable per pass, in tenth-M: folders the top index does not name, named folders, the
    // running folder, folders deferred for ".bin" entries, EE folders.
    int64_t normalTenthM = 0;
    int64_t treeTenthM = 0;
    int64_t runningTenthM = 0;
    int64_t binTenthM = 0;
    int64_t eeTenthM = 0;

    int64_t freeableTenthM() const {
        return normalTenthM + treeTenthM + runningTenthM + binTenthM + eeTenthM;
    }
    int64_t sizeM() const { return sizeTenthM / 10; }
    // What is left after a recycle that frees all it can, in M. The dry run reads the root a
    // moment after it was measured: a root that grew in between leaves nothing, not less.
    int64_t floorM() const {
        const int64_t left = sizeTenthM - freeableTenthM();
        return left > 0 ? left / 10 : 0;
    }
};

// Runs the recycler's own code over `root` as a dry run (nothing is removed, no link beneath
// the root is followed) with a need no removal can meet, so that it removes everything it may,
// and splits what it removed by the pass that removed it.
// Reads through `fileSystem`, beneath the dry run and a view that never leaves the root.
FreeableFigure measureFreeable(const std::string& root, FileSystem& fileSystem = posixFileSystem());

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_FREEABLE_FIGURE_H
