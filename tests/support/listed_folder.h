// A log folder whose trace files a test lists by hand, and the order in which they went.
#ifndef BANDREC_TESTS_SUPPORT_LISTED_FOLDER_H
#define BANDREC_TESTS_SUPPORT_LISTED_FOLDER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "support/temp_log_root.h"

namespace bandrec::test {

// Creates `names` as "<folder>/<name>.dmp" in `root` (each of `tenthM` units) and returns their
// index entries "<root>/<folder>/<name>.dmp.dmp".
std::vector<std::string> listedFiles(TempLogRoot& root, const std::string& folder,
                                     const std::vector<std::string>& names, int64_t tenthM = 0);

// The names (without ".dmp") of the files the recorded removal lines named, in order.
std::vector<std::string> removedNames();

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_LISTED_FOLDER_H
