// The log root's index file: which log folders exist, and which one is running.
#ifndef BANDREC_INDEX_TOP_INDEX_READER_H
#define BANDREC_INDEX_TOP_INDEX_READER_H

#include <string>
#include <string_view>

namespace bandrec {

// The path of the log root's index file, "/file_tree.txt" after the root exactly as given. It
// is held whole, whatever the root's length.
inline std::string topIndexPath(std::string_view root) {
    std::string path(root);
    path += "/file_tree.txt";
    return path;
}

}  // namespace bandrec

#endif  // BANDREC_INDEX_TOP_INDEX_READER_H
