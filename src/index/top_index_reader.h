// The log root's index file: which log folders exist, and which one is running.
#ifndef BANDREC_INDEX_TOP_INDEX_READER_H
#define BANDREC_INDEX_TOP_INDEX_READER_H

#include <string>
#include <string_view>

#include "index/index_file.h"

namespace bandrec {

// The path of the log root's index file, after the root exactly as given.
inline std::string topIndexPath(std::string_view root) {
    return indexFilePath(root);
}

}  // namespace bandrec

#endif  // BANDREC_INDEX_TOP_INDEX_READER_H
