#include "recycle/progress_line.h"

#include <stdio.h>

#include "common/shown_text.h"
#include "common/tenth_m.h"

namespace bandrec::tools {
namespace {

// The run's pauses: one after each removal, and one before it reads the top index, which comes
// before its first removal.
constexpr int kRemovalPauseMs = 500;
constexpr int kIndexSettleMs = 1000;

std::string files(int count) {
    return count == 1 ? " file" : " files";
}

// Whole seconds, rounded up, so that the line says "0 s" only when nothing is left.
std::string timeText(int64_t ms) {
    const int64_t seconds = (ms + 999) / 1000;
    if (seconds < 60) return std::to_string(seconds) + " s";
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

}  // namespace

ProgressLine::ProgressLine(const std::string& root, const LinePlan& plan)
    : mRoot(root), mPlan(plan) {}

void ProgressLine::removed(const std::string& path, int64_t tenthM, bool isFolder) {
    ++mRemovals;
    mTenthMFreed += tenthM;
    if (isFolder) return;
    ++mFiles;
    if (path.size() > mRoot.size() + 1 && path.compare(0, mRoot.size(), mRoot) == 0 &&
        path[mRoot.size()] == '/') {
        const size_t start = mRoot.size() + 1;
        mFolder = path.substr(start, path.find('/', start) - start);
    }
}

std::string ProgressLine::text(size_t width) const {
    std::string out;
    // Past its plan the run's end is unknown: the line counts up rather than show more than
    // 100 % or a time below nothing.
    const bool pastPlan = mPlan.removals <= 0 || mRemovals > mPlan.removals ||
                          mFiles > mPlan.files || mTenthMFreed > mPlan.tenthM;
    if (pastPlan) {
        out = std::to_string(mFiles) + files(mFiles) + " removed, " + tenthMText(mTenthMFreed) +
              " M freed";
    } else {
        const int remaining = mPlan.removals - mRemovals;
        out = std::to_string(static_cast<int64_t>(mRemovals) * 100 / mPlan.removals) + "%, " +
              std::to_string(mFiles) + " of " + std::to_string(mPlan.files) + files(mPlan.files) +
              " removed, " + tenthMText(mTenthMFreed) + " of " + tenthMText(mPlan.tenthM) +
              " M freed";
        if (remaining > 0) {
            const int64_t ms = static_cast<int64_t>(remaining) * kRemovalPauseMs +
                               (mRemovals == 0 ? kIndexSettleMs : 0);
            out += ", " + timeText(ms) + " left";
        }
    }
    if (!mFolder.empty()) out += ", in " + shownText(mFolder);
    if (out.size() > width) out.resize(width);
    return out;
}

}  // namespace bandrec::tools
