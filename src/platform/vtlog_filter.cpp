#include "platform/vtlog_filter.h"

#include <log/logprint.h>

namespace {

constexpr int32_t kVerbose = ANDROID_LOG_VERBOSE;
constexpr int32_t kFatal = ANDROID_LOG_FATAL;

}  // namespace

VtlogFilter::VtlogFilter(const char* tags) {
    if (tags == nullptr || *tags == '\0') return;
    mFormat = android_log_format_new();
    if (mFormat == nullptr) return;
    // liblog stops at the first bad entry with the entries before it in force; logcat then
    // refuses the filter whole, and so does the stand-in.
    if (android_log_addFilterString(mFormat, tags) != 0) {
        mAccepted = false;
        android_log_format_free(mFormat);
        mFormat = nullptr;
    }
}

VtlogFilter::~VtlogFilter() {
    if (mFormat != nullptr) android_log_format_free(mFormat);
}

bool VtlogFilter::shouldPrint(const char* tag, int32_t priority) const {
    if (mFormat == nullptr) return true;
    return android_log_shouldPrintLine(mFormat, tag != nullptr ? tag : "",
                                       static_cast<android_LogPriority>(priority)) != 0;
}

int32_t vtlogThreshold(const char* tags, const char* tag) {
    const VtlogFilter filter(tags);
    for (int32_t priority = kVerbose; priority <= kFatal; ++priority) {
        if (filter.shouldPrint(tag, priority)) return priority;
    }
    return kVtlogSilent;
}
