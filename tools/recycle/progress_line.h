// The one line that bandrec-recycle keeps rewriting on a terminal while the library removes.
#ifndef BANDREC_TOOLS_RECYCLE_PROGRESS_LINE_H
#define BANDREC_TOOLS_RECYCLE_PROGRESS_LINE_H

#include <stdint.h>

#include <string>

namespace bandrec::tools {

class ProgressLine {
  public:
    // `root` exactly as the run is given it; `toFreeM` what the run must free; `pauseMicros` the
    // pauses the whole run will take, from a plan made first, or -1 when they are not known.
    ProgressLine(const std::string& root, int toFreeM, int64_t pauseMicros);

    // A file the run removed, of `tenthM` tenth-M.
    void removed(const std::string& path, int64_t tenthM);
    // A pause the run took.
    void paused(int64_t micros);

    // E.g. "12 files removed, 6.2 M freed of 30 M, in 2024_0128_194520, 9 s left", at most
    // `width` characters; no time left when the pauses to come are not known.
    std::string text(size_t width) const;

  private:
    std::string mRoot;
    int mToFreeM;
    int64_t mPauseMicrosLeft;  // -1 when not known
    int mFiles = 0;
    int64_t mTenthMFreed = 0;
    std::string mFolder;  // the first component beneath the root of the last removal
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_RECYCLE_PROGRESS_LINE_H
