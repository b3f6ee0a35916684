// The one line that bandrec-recycle keeps rewriting on a terminal while the library removes.
#ifndef BANDREC_TOOLS_RECYCLE_PROGRESS_LINE_H
#define BANDREC_TOOLS_RECYCLE_PROGRESS_LINE_H

#include <stdint.h>

#include <string>

namespace bandrec::tools {

class ProgressLine {
  public:
    // `root` exactly as the run is given it; `toFreeM` what the run must free.
    ProgressLine(const std::string& root, int toFreeM);

    // A file the run reported removed, of `tenthM` tenth-M as the run counted it.
    void removed(const std::string& path, int64_t tenthM);

    // E.g. "12 files removed, 6.2 M freed of 30 M, in 2024_0128_194520", at most `width`
    // characters.
    std::string text(size_t width) const;

  private:
    std::string mRoot;
    int mToFreeM;
    int mFiles = 0;
    int64_t mTenthMFreed = 0;
    std::string mFolder;  // the first component beneath the root of the last removal
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_RECYCLE_PROGRESS_LINE_H
