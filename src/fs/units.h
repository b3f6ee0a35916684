// The recycler's size units and the limits its paths and budget keep to, each spelt here only.
#ifndef BANDREC_FS_UNITS_H
#define BANDREC_FS_UNITS_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>

namespace bandrec {

// One tenth-M is 102 KiB; one M is ten tenth-M.
inline constexpr int64_t kTenthMBytes = 104448;
inline constexpr int64_t kTenthMPerM = 10;

// Each file is converted on its own, truncating: files under one tenth-M count as nothing.
constexpr int64_t bytesToTenthM(int64_t bytes) {
    return bytes / kTenthMBytes;
}

// Paths are limited to what a 256-byte buffer holds.
inline constexpr size_t kMaxPathLength = 255;

// Every index file's name: the log root's and each log folder's.
inline constexpr std::string_view kIndexFileName = "file_tree.txt";
// The longest folder path whose index path, "/" and kIndexFileName after it, fits kMaxPathLength:
// the longest root a run takes.
inline constexpr size_t kMaxIndexedFolderLength = kMaxPathLength - 1 - kIndexFileName.size();

// No run stops before it has removed this much, however little it needs.
inline constexpr int32_t kMinimumClearM = 11;

}  // namespace bandrec

#endif  // BANDREC_FS_UNITS_H
