// Records of one kind that input from the disk could repeat without end.
#ifndef BANDREC_PLATFORM_REPEATED_RECORDS_H
#define BANDREC_PLATFORM_REPEATED_RECORDS_H

#include <limits.h>

namespace bandrec {

// How many records of one kind one reading or one run writes: the others are only counted, and
// one summary record tells how many there were, so that hostile input cannot flood the log.
inline constexpr int kMaxRepeatedRecords = 100;

// Counts the records of one kind: admits the first kMaxRepeatedRecords, holds back the rest.
class RepeatedRecords {
  public:
    // Counts one more record; true when it is to be written.
    bool admit() {
        if (mCount < INT_MAX) ++mCount;
        return mCount <= kMaxRepeatedRecords;
    }
    // The records counted but not written, for the summary record; 0 while there are none.
    int heldBack() const { return mCount > kMaxRepeatedRecords ? mCount - kMaxRepeatedRecords : 0; }

  private:
    int mCount = 0;  // held at INT_MAX
};

}  // namespace bandrec

#endif  // BANDREC_PLATFORM_REPEATED_RECORDS_H
