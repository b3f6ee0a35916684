#include "fs/measured_entries.h"

#include <gtest/gtest.h>

#include <string>

namespace bandrec {
namespace {

// A dry run lives in a service's process: what its measurement keeps stops at a fixed count of
// entries, and what lies past it is asked of the disk, not answered wrongly.
TEST(MeasuredEntries, NotesAtMostItsBoundAndLeavesTheRestToTheDisk) {
    const FolderIdentity folder{DeviceNumber{7}, InodeNumber{2}};
    MeasuredEntries measured;
    struct stat st = {};
    st.st_dev = 7;
    st.st_mode = S_IFREG | 0644;
    st.st_size = 104448;
    const size_t total = MeasuredEntries::kMaxNotedEntries + 2;
    for (size_t i = 0; i < total; ++i) {
        st.st_ino = static_cast<ino_t>(i + 100);
        measured.note(folder, std::to_string(i), st, false);
    }
    measured.endMeasurement();

    struct stat found;
    EXPECT_EQ(MeasuredEntries::Answer::kUnconfirmed, measured.find(folder, "0", &found));
    EXPECT_EQ(MeasuredEntries::Answer::kUnconfirmed,
              measured.find(folder, std::to_string(MeasuredEntries::kMaxNotedEntries - 1), &found));
    for (size_t past = MeasuredEntries::kMaxNotedEntries; past < total; ++past) {
        EXPECT_EQ(MeasuredEntries::Answer::kUnknown,
                  measured.find(folder, std::to_string(past), &found))
                << past;
    }
}

}  // namespace
}  // namespace bandrec
