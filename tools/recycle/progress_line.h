// The one line that bandrec-recycle keeps rewriting on a terminal while the library removes.
#ifndef BANDREC_TOOLS_RECYCLE_PROGRESS_LINE_H
#define BANDREC_TOOLS_RECYCLE_PROGRESS_LINE_H

#include <stdint.h>

#include <string>

namespace bandrec::tools {

// What a dry run made just before the run said it would remove: the line's totals.
struct LinePlan {
    int removals = 0;    // files, links and folders, each followed by a pause
    int files = 0;       // files and links alone
    int64_t tenthM = 0;  // what they free, as the run counts it
};

class ProgressLine {
  public:
    // `root` exactly as the run is given it; `plan` what the run is expected to remove.
    ProgressLine(const std::string& root, const LinePlan& plan);

    // One file, link or folder the run reported removed, of `tenthM` tenth-M as it counted it.
    void removed(const std::string& path, int64_t tenthM, bool isFolder);

    // E.g. "40%, 12 of 30 files removed, 6.2 of 15.0 M freed, 10 s left, in 2024_0128_194520",
    // at most `width` characters. A run that went past its plan (the disk changed since the dry
    // run) counts up instead: "31 files removed, 16.0 M freed, in 2024_0128_194520".
    std::string text(size_t width) const;

  private:
    std::string mRoot;
    LinePlan mPlan;
    int mRemovals = 0;
    int mFiles = 0;
    int64_t mTenthMFreed = 0;
    std::string mFolder;  // the first component beneath the root of the last file removed
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_RECYCLE_PROGRESS_LINE_H
