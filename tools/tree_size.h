// The size of a log root as the recycler counts it, measured independently of the library.
#ifndef BANDREC_TOOLS_TREE_SIZE_H
#define BANDREC_TOOLS_TREE_SIZE_H

#include <stdint.h>

#include <string>

namespace bandrec::tools {

inline constexpr int64_t kTenthMBytes = 104448;  // 1 M = 10 tenth-M = 1044480 bytes

// The sum over every regular file beneath `root` of its own size in tenth-M, truncated per
// file. `root` itself may be a link to a folder; nothing beneath it is followed. Folders that
// cannot be read count nothing.
int64_t treeTenthM(const std::string& root);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_TREE_SIZE_H
