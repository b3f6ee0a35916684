// The exported entry point and the run mutex.
#include <string.h>

#include <exception>
#include <memory>

#include "bandrecrecycle/bandrecrecycle.h"
#include "driver/bandrec_clear_log.h"
#include "driver/run_lock.h"
#include "platform/log.h"

pthread_mutex_t mlock = PTHREAD_MUTEX_INITIALIZER;

// The library's own name for the run mutex. References to the exported `mlock` go through the
// dynamic linker and may bind elsewhere (to libc's mlock(2) when the library is opened with
// dlopen); this hidden alias always names the object defined above.
extern "C" pthread_mutex_t bandrecRunMutex __attribute__((alias("mlock"), visibility("hidden")));

namespace {

// The longest root for which root + "/file_tree.txt" still fits the 255-character path limit.
constexpr size_t kMaxRootLength = 241;

}  // namespace

int recyleLogPath(const char* path, int recycleSize) {
    {
        // The banner's format has no conversion; the size rides along unseen, as it always has.
        static const vtlog_record kBanner{bandrec::kLogTag, "bandrec clearLog V4.W1442.1",
                                          VTLOG_DEBUG};
        (void)__vtlog_buf_printf(bandrec::kLogBuffer, &kBanner, recycleSize);
    }
    if (path == nullptr || path[0] == '\0') {
        BANDREC_LOGE("recyleLogPath: invalid log root path");
        return 0;
    }
    if (strlen(path) > kMaxRootLength) {
        BANDREC_LOGE("Log root path too long: %s", path);
        return 0;
    }

    try {
        // The lock is declared first so that the recycler is destroyed before it is released.
        bandrec::RunLock lock(&bandrecRunMutex);
        auto recycler = std::make_unique<bandrec::bandrec_clear_log>();
        recycler->clearLogFolder(path, recycleSize);
        recycler->clearArray();
    } catch (const std::exception& e) {
        BANDREC_LOGE("recyleLogPath: run ended early: %s", e.what());
    } catch (...) {
        BANDREC_LOGE("recyleLogPath: run ended early");
    }
    return 0;
}
