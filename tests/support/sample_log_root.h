// A sample log root as the sample writer lays it out, for the tests that link that writer: ten
// log types, ".tmp" and ".bin" entries, an unnamed older folder and an EE folder indexed under
// its name before the rename.
#ifndef BANDREC_TESTS_SUPPORT_SAMPLE_LOG_ROOT_H
#define BANDREC_TESTS_SUPPORT_SAMPLE_LOG_ROOT_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "sample/sample_root.h"
#include "support/temp_log_root.h"

namespace bandrec::test {

// Writes the sample of `seed` with `folders` named folders of 12 trace files into
// root.at("log").
inline void writeSample(TempLogRoot& root, uint64_t seed, int folders) {
    tools::SampleLayout layout;
    layout.seed = seed;
    layout.folders = folders;
    layout.filesPerFolder = 12;
    tools::SampleReport report;
    std::string error;
    ASSERT_TRUE(tools::writeSampleRoot(root.at("log"), layout, &report, &error)) << error;
}

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_SAMPLE_LOG_ROOT_H
