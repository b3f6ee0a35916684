/*
 * Defines the C log and pause functions itself: each log call is formatted into one shared
 * in-memory list, and a per-thread flag decides whether a pause waits.
 */
#include "fuzz_platform.h"

#include <stdarg.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "platform/vtlog.h"

namespace bandrec::fuzz {
namespace {

thread_local bool tInstant = false;

// Calls nanosleep because sleep and usleep, defined below, lead back here; 1500000 becomes 1 s and
// 500000000 ns.
void reallyWait(long long micros) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(micros / 1000000);
    ts.tv_nsec = static_cast<long>(micros % 1000000) * 1000;
    // A signal leaves the unslept time in ts, so the next round waits only for the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace

std::vector<Record>& records() {
    static std::vector<Record> list;
    return list;
}

void clearRecords() {
    records().clear();
}

InstantPauses::InstantPauses() {
    tInstant = true;
}

// The flag keeps no count: when scopes nest, the inner one's end already restores real waits.
InstantPauses::~InstantPauses() {
    tInstant = false;
}

}  // namespace bandrec::fuzz

extern "C" int __vtlog_buf_printf(int /*bufID*/, const struct vtlog_record* record, ...) {
    char text[1024];
    va_list args;
    va_start(args, record);
    // Text past 1023 characters is cut; the format is stored whole.
    vsnprintf(text, sizeof(text), record->format, args);
    va_end(args);
    bandrec::fuzz::records().push_back({record->format, text});
    return 0;
}

extern "C" unsigned int sleep(unsigned int seconds) {
    // The LL factor widens the product, which would wrap in 32 bits from 4295 seconds on.
    if (!bandrec::fuzz::tInstant) bandrec::fuzz::reallyWait(seconds * 1000000LL);
    return 0;
}

extern "C" int usleep(useconds_t micros) {
    if (!bandrec::fuzz::tInstant) bandrec::fuzz::reallyWait(micros);
    return 0;
}
