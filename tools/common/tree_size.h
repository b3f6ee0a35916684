// The size of a log root as the recycler counts it, measured independently of the library.
#ifndef BANDREC_TOOLS_COMMON_TREE_SIZE_H
#define BANDREC_TOOLS_COMMON_TREE_SIZE_H

#include <stdint.h>

#include <string>

#include "fs/units.h"

namespace bandrec::tools {

// The sum, in tenth-M and truncated per entry, of the own size of every entry beneath `root`
// that is not a folder it enters, as the recycler measures a root: nothing beneath is followed
// through a link; a folder on another mount (another device, or a mount root as the kernel
// tells) counts its own entry only and is not entered, as does a folder that cannot be opened;
// an entry whose path would pass 255 characters counts nothing. `root` itself may be a link to
// a folder or a mount point; one that cannot be opened as a folder counts its own size.
int64_t treeTenthM(const std::string& root);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_TREE_SIZE_H
