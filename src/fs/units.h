// The recycler's size units.
#ifndef BANDREC_FS_UNITS_H
#define BANDREC_FS_UNITS_H

#include <stddef.h>
#include <stdint.h>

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

}  // namespace bandrec

#endif  // BANDREC_FS_UNITS_H
