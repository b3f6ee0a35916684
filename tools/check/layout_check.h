// What a log root's layout lets the recycler do, found by reading the root with the recycler's
// own readers and measurement. Reads only; never follows a link beneath the root.
#ifndef BANDREC_TOOLS_CHECK_LAYOUT_CHECK_H
#define BANDREC_TOOLS_CHECK_LAYOUT_CHECK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "check/finding.h"
#include "check/freeable_figure.h"
#include "common/tool_output.h"
#include "fs/file_system.h"

namespace bandrec::tools {

enum class RecycleSizeVerdict { kAlreadyMet, kReachable, kNotReachable };

struct LayoutReport {
    std::string root;
    std::vector<Finding> findings;  // most severe first; in the order found within a severity
    FreeableFigure figure;
    bool hasRecycleSize = false;
    int recycleSize = 0;

    int count(Severity severity) const;
    // Whether one recycle can bring the root to the recycle size (true when already within).
    bool reachesRecycleSize() const {
        return recycleSizeVerdict() != RecycleSizeVerdict::kNotReachable;
    }
    // A root within the recycle size needs no run; one over it is brought within it by a run
    // that frees what it may, or stays over it whatever is freed.
    RecycleSizeVerdict recycleSizeVerdict() const {
        if (figure.sizeM() <= recycleSize) return RecycleSizeVerdict::kAlreadyMet;
        return figure.floorM() <= recycleSize ? RecycleSizeVerdict::kReachable
                                              : RecycleSizeVerdict::kNotReachable;
    }
};

// Its name in the check's text and JSON: "already met", "reachable", "not reachable" and
// "already_met", "reachable", "not_reachable".
const char* verdictText(RecycleSizeVerdict verdict);
const char* verdictKey(RecycleSizeVerdict verdict);

// Checks the layout of `root` (exactly as a caller would pass it), which must be a folder, and
// measures what a recycle could free. `recycleSize`, when given, is what the figure is compared
// with. Every read goes through `fileSystem`, beneath a view that opens the root once and
// nothing outside it.
LayoutReport checkLayout(const std::string& root, const int* recycleSize = nullptr,
                         FileSystem& fileSystem = posixFileSystem());

// The exit status for a report: 0 with no error or warning, 4 with warnings only, 5 with errors.
int exitStatusOf(const LayoutReport& report);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_LAYOUT_CHECK_H
