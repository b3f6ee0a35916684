// How much one recycle could free at most from a log root, by pass.
#ifndef BANDREC_TOOLS_CHECK_FREEABLE_FIGURE_H
#define BANDREC_TOOLS_CHECK_FREEABLE_FIGURE_H

#include <stdint.h>

#include <string>

#include "common/tenth_m.h"

namespace bandrec::tools {

// How many M one recycle could free at most, as the library's dry run at a recycle size of 0
// tells it: the run removes everything it may.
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
    int64_t sizeM() const { return wholeM(sizeTenthM); }
    // What is left after a recycle that frees all it can, in M. The dry run reads the root a
    // moment after it was measured: a root that grew in between leaves nothing, not less.
    int64_t floorM() const {
        const int64_t left = sizeTenthM - freeableTenthM();
        return left > 0 ? wholeM(left) : 0;
    }
};

// Asks the library for a dry run of `root` at a recycle size of 0 (nothing is removed, no link
// beneath the root is followed, a root spelt otherwise than its top index spells it is taken as
// the run of the legacy entry takes it) and adds up the files it would remove by their pass. The
// size is the run's own measure of the root.
FreeableFigure measureFreeable(const std::string& root);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_FREEABLE_FIGURE_H
