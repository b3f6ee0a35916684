// A log folder whose trace files a test lists by hand, and the order in which they went.
#ifndef BANDREC_TESTS_SUPPORT_LISTED_FOLDER_H
#define BANDREC_TESTS_SUPPORT_LISTED_FOLDER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "support/temp_log_root.h"

namespace bandrec::test {

// A need no test reaches unless it says so.
inline constexpr int32_t kNeverEnough = 100000;

// Points `recycler` at `root` with a budget of `needM` and nothing deleted yet.
void prepareRecycler(bandrec_clear_log& recycler, const TempLogRoot& root,
                     int32_t needM = kNeverEnough);

// A fresh recycler working beneath a fresh log root, its budget set and the recorder emptied.
struct RecyclerOnRoot {
    explicit RecyclerOnRoot(int32_t needM = kNeverEnough);

    TempLogRoot root;
    bandrec_clear_log recycler;
};

// Creates `names` as "<folder>/<name>.dmp" in `root` (each of `tenthM` units) and returns their
// index entries "<root>/<folder>/<name>.dmp.dmp".
std::vector<std::string> listedFiles(TempLogRoot& root, const std::string& folder,
                                     const std::vector<std::string>& names, int64_t tenthM = 0);

// The names (without ".dmp") of the files the recorded removal lines named, in order.
std::vector<std::string> removedNames();

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_LISTED_FOLDER_H
