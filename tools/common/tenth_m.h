// How the tools show a size the library counts in tenth-M: one formatter, one whole-M figure.
#ifndef BANDREC_TOOLS_COMMON_TENTH_M_H
#define BANDREC_TOOLS_COMMON_TENTH_M_H

#include <stdint.h>

#include <string>

#include "fs/units.h"

namespace bandrec::tools {

// The whole M in `tenthM`, truncated toward zero as the run compares sizes with its budget.
constexpr int64_t wholeM(int64_t tenthM) {
    return tenthM / kTenthMPerM;
}

// `tenthM` as M with its one decimal, without the unit: "18.6", "0.0", "-0.5".
inline std::string tenthMText(int64_t tenthM) {
    const int64_t magnitude = tenthM < 0 ? -tenthM : tenthM;
    return std::string(tenthM < 0 ? "-" : "") + std::to_string(wholeM(magnitude)) + "." +
           std::to_string(magnitude % kTenthMPerM);
}

// The same with its unit: "18.6 M".
inline std::string tenthMWithUnit(int64_t tenthM) {
    return tenthMText(tenthM) + " M";
}

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_TENTH_M_H
