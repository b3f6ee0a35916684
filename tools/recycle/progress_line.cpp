/*
 * Keeps running totals of the reported removals and renders them on demand as one line cut to a
 * given width.
 */
#include "recycle/progress_line.h"

#include <stdio.h>

#include "common/shown_text.h"

namespace bandrec::tools {

ProgressLine::ProgressLine(const std::string& root, int toFreeM) : mRoot(root), mToFreeM(toFreeM) {}

void ProgressLine::removed(const std::string& path, int64_t tenthM) {
    ++mFiles;
    mTenthMFreed += tenthM;
    // The slash check keeps a sibling such as root plus "2/x" from matching; a path outside still
    // counts, and the earlier folder stays.
    if (path.size() > mRoot.size() + 1 && path.compare(0, mRoot.size(), mRoot) == 0 &&
        path[mRoot.size()] == '/') {
        const size_t start = mRoot.size() + 1;
        // With no further slash the length is huge and substr clamps it, giving the file's own
        // name.
        mFolder = path.substr(start, path.find('/', start) - start);
    }
}

std::string ProgressLine::text(size_t width) const {
    char line[512];
    int length = snprintf(line, sizeof(line), "%d file%s removed, %lld.%lld M freed of %d M",
                          mFiles, mFiles == 1 ? "" : "s", static_cast<long long>(mTenthMFreed / 10),
                          static_cast<long long>(mTenthMFreed % 10), mToFreeM);
    std::string out(line, length > 0 ? static_cast<size_t>(length) : 0);
    if (!mFolder.empty()) out += ", in " + shownText(mFolder);
    // Cut last, so that escapes lengthened by shownText count towards the width.
    if (out.size() > width) out.resize(width);
    return out;
}

}  // namespace bandrec::tools
