// The log threshold of the stand-in log library, after Android's ANDROID_LOG_TAGS convention.
#ifndef BANDREC_PLATFORM_VTLOG_FILTER_H
#define BANDREC_PLATFORM_VTLOG_FILTER_H

#include <stdint.h>

// The priority of the letter S: above every real priority, so nothing passes it.
inline constexpr int32_t kVtlogSilent = 8;

// The lowest priority printed for `tag` under the filter `tags`, e.g. "BANDREC_CLEAR_LOG:D *:S".
// The filter is a whitespace-separated list of TAG:P entries, where P is one of the letters
// V D I W E F S (either case) and the tag "*" sets the threshold of every tag not named. A tag
// without ":P" means TAG:V; of several entries for one tag the last counts; a malformed entry
// is ignored. A null or empty filter, like one that names neither the tag nor "*", prints
// everything (2, verbose).
__attribute__((visibility("hidden"))) int32_t vtlogThreshold(const char* tags, const char* tag);

#endif  // BANDREC_PLATFORM_VTLOG_FILTER_H
