#include "platform/vtlog_filter.h"

#include <log/logprint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int32_t kVerbose = ANDROID_LOG_VERBOSE;
constexpr int32_t kFatal = ANDROID_LOG_FATAL;

}  // namespace

const VtlogFilter& VtlogFilter::of(const char* tags, bool* made) {
    static const VtlogFilter* const sNone = new VtlogFilter(nullptr);
    // Never destroyed: records may still come from other threads while the process exits.
    static std::mutex* const sMutex = new std::mutex;
    static auto* const sFilters = new std::map<std::string, std::unique_ptr<VtlogFilter>>;
    if (made != nullptr) *made = false;
    if (tags == nullptr || *tags == '\0') return *sNone;

    std::lock_guard<std::mutex> lock(*sMutex);
    std::unique_ptr<VtlogFilter>& filter = (*sFilters)[tags];
    if (filter == nullptr) {
        filter.reset(new VtlogFilter(tags));
        if (made != nullptr) *made = true;
    }
    return *filter;
}

VtlogFilter::VtlogFilter(const char* tags) {
    if (tags == nullptr) return;
    mFormat = android_log_format_new();
    // liblog stops at the first bad entry with the entries before it in force; logcat then
    // refuses the filter whole, and so does the stand-in.
    mAccepted = mFormat != nullptr && android_log_addFilterString(mFormat, tags) == 0;
}

bool VtlogFilter::shouldPrint(const char* tag, int32_t priority) const {
    if (mFormat == nullptr || !mAccepted) return true;
    return android_log_shouldPrintLine(mFormat, tag != nullptr ? tag : "",
                                       static_cast<android_LogPriority>(priority)) != 0;
}

int32_t vtlogThreshold(const char* tags, const char* tag) {
    const VtlogFilter& filter = VtlogFilter::of(tags);
    for (int32_t priority = kVerbose; priority <= kFatal; ++priority) {
        if (filter.shouldPrint(tag, priority)) return priority;
    }
    return kVtlogSilent;
}
