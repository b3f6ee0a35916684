// The log filter of the stand-in log library: ANDROID_LOG_TAGS as logcat reads it, through the
// platform's own liblog.
#ifndef BANDREC_PLATFORM_VTLOG_FILTER_H
#define BANDREC_PLATFORM_VTLOG_FILTER_H

#include <stdint.h>

struct AndroidLogFormat_t;

// The priority of the letter S: above every real priority, so nothing passes it.
inline constexpr int32_t kVtlogSilent = 8;

// A filter such as "BANDREC_CLEAR_LOG:D *:S", read by liblog's android_log_addFilterString:
// TAG:P entries separated by blanks or commas, P a priority letter (V D I W E F S, either case,
// only the first letter counts) or digit, "*" for every tag not named, "*" alone for "*:D", a
// tag alone for TAG:V, the last entry for a tag counting. logcat refuses a filter with a bad
// entry; here such a filter is not accepted and, like a null or empty one, prints everything.
class __attribute__((visibility("hidden"))) VtlogFilter {
  public:
    // The filter of `tags`, made once for each value and kept for the life of the process
    // (liblog frees a filter's rules but not their tags). `made` tells whether this call made
    // it. Safe to call from any thread.
    static const VtlogFilter& of(const char* tags, bool* made = nullptr);

    VtlogFilter(const VtlogFilter&) = delete;
    VtlogFilter& operator=(const VtlogFilter&) = delete;

    // False when liblog found a bad entry in the filter.
    bool accepted() const { return mAccepted; }
    bool shouldPrint(const char* tag, int32_t priority) const;

  private:
    explicit VtlogFilter(const char* tags);

    AndroidLogFormat_t* mFormat = nullptr;  // null: no filter
    bool mAccepted = true;
};

// The lowest priority that the filter `tags` prints for `tag`: 2 (verbose) to 7 (fatal), or
// kVtlogSilent when it prints none.
__attribute__((visibility("hidden"))) int32_t vtlogThreshold(const char* tags, const char* tag);

#endif  // BANDREC_PLATFORM_VTLOG_FILTER_H
