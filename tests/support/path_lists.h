// Path lists beside plain strings, for tests that build lists and state what they expect.
#ifndef BANDREC_TESTS_SUPPORT_PATH_LISTS_H
#define BANDREC_TESTS_SUPPORT_PATH_LISTS_H

#include <algorithm>
#include <string>
#include <vector>

#include "fs/path_list.h"

namespace bandrec {

// Equal when both hold the same texts in the same order.
inline bool operator==(const PathList& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
inline bool operator==(const std::vector<std::string>& a, const PathList& b) {
    return b == a;
}
inline bool operator!=(const PathList& a, const std::vector<std::string>& b) {
    return !(a == b);
}
inline bool operator!=(const std::vector<std::string>& a, const PathList& b) {
    return !(b == a);
}

namespace test {

// A list holding `paths`, in order.
inline PathList pathList(const std::vector<std::string>& paths) {
    PathList list;
    for (const std::string& path : paths) list.push_back(path);
    return list;
}

// The texts of `list`, in order.
inline std::vector<std::string> strings(const PathList& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

}  // namespace test
}  // namespace bandrec

#endif  // BANDREC_TESTS_SUPPORT_PATH_LISTS_H
