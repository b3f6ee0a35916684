// What a log root's layout lets the recycler do, found by reading the root with the recycler's
// own readers and measurement. Reads only; never follows a link beneath the root.
#ifndef BANDREC_TOOLS_CHECK_LAYOUT_CHECK_H
#define BANDREC_TOOLS_CHECK_LAYOUT_CHECK_H

#include <stdint.h>

#include <string>
#include <vector>

namespace bandrec::tools {

// ERROR: the recycler will do the wrong thing or cannot reach data. WARNING: likely a mistake
// of the writer. NOTE: how the recycler will treat something. Ordered most severe first.
enum class Severity { kError, kWarning, kNote };

const char* severityName(Severity severity);

// "1 line", "4 lines": a count and its noun, for the findings' texts.
std::string counted(int64_t n, const char* one, const char* many);
// A size in tenth-M as the findings show it, "19.6 M".
std::string shownM(int64_t tenthM);

struct Finding {
    Severity severity;
    std::string code;    // stable, e.g. "crlf-line-ends"
    std::string path;    // the file or folder it is about
    std::string text;    // one sentence, no newline
    int64_t count = 0;   // lines, entries or files concerned, 0 when it does not apply
    int64_t tenthM = 0;  // their size as the recycler counts it, 0 when it does not apply
};

// How many M one recycle could free at most, found by a dry run of the recycler's own code that
// is never satisfied: it removes everything it may.
struct FreeableFigure {
    int64_t sizeTenthM = 0;  // the root as the recycler measures it
    // Freeable per pass, in tenth-M: folders the top index does not name, named folders, the
    // running folder, folders deferred for ".bin" entries, EE folders.
    int64_t normalTenthM = 0;
    int64_t treeTenthM = 0;
    int64_t runningTenthM = 0;
    int64_t binTenthM = 0;
    int64_t eeTenthM = 0;

    int64_t freeableTenthM() const {
        return normalTenthM + treeTenthM + runningTenthM + binTenthM + eeTenthM;
    }
    int64_t sizeM() const { return sizeTenthM / 10; }
    // What is left after a recycle that frees all it can, in M. The dry run reads the root a
    // moment after it was measured: a root that grew in between leaves nothing, not less.
    int64_t floorM() const {
        const int64_t left = sizeTenthM - freeableTenthM();
        return left > 0 ? left / 10 : 0;
    }
};

struct LayoutReport {
    std::string root;
    std::vector<Finding> findings;  // most severe first; in the order found within a severity
    FreeableFigure figure;
    bool hasRecycleSize = false;
    int recycleSize = 0;

    int count(Severity severity) const;
    // Whether one recycle can bring the root to the recycle size (true when already within).
    bool reachesRecycleSize() const {
        return figure.sizeM() <= recycleSize || figure.floorM() <= recycleSize;
    }
};

// Checks the layout of `root` (exactly as a caller would pass it), which must be a folder, and
// measures what a recycle could free. `recycleSize`, when given, is what the figure is compared
// with.
LayoutReport checkLayout(const std::string& root, const int* recycleSize = nullptr);

// The exit status for a report: 0 with no error or warning, 4 with warnings only, 5 with errors.
inline constexpr int kExitWarnings = 4;
inline constexpr int kExitErrors = 5;
int exitStatusOf(const LayoutReport& report);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_LAYOUT_CHECK_H
