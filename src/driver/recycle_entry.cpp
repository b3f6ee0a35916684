// The exported entry point and the run mutex.
#include <string.h>

#include <exception>
#include <memory>

#include "bandrecrecycle/bandrecrecycle.h"
#include "driver/bandrec_clear_log.h"
#include "driver/recycle_entry.h"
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

namespace bandrec {

void runRecycle(const char* path, int recycleSize, FileSystem& fileSystem,
                const std::function<void(const bandrec_clear_log&)>& inspect) {
    {
        // The banner's format has no conversion; the size rides along unseen, as it always has.
        static const vtlog_record kBanner{kLogTag, "bandrec clearLog V4.W1442.1", VTLOG_DEBUG};
        (void)__vtlog_buf_printf(kLogBuffer, &kBanner, recycleSize);
    }
    if (path == nullptr || path[0] == '\0') {
        BANDREC_LOGE("recyleLogPath: invalid log root path");
        return;
    }
    if (strlen(path) > kMaxRootLength) {
        BANDREC_LOGE("Log root path too long: %s", path);
        return;
    }

    try {
        // The lock is declared first so that the recycler is destroyed before it is released.
        RunLock lock(&bandrecRunMutex);
        auto recycler = std::make_unique<bandrec_clear_log>(fileSystem);
        recycler->clearLogFolder(path, recycleSize);
        if (inspect) inspect(*recycler);
        recycler->clearArray();
    } catch (const std::exception& e) {
        BANDREC_LOGE("recyleLogPath: run ended early: %s", e.what());
    } catch (...) {
        BANDREC_LOGE("recyleLogPath: run ended early");
    }
}

}  // namespace bandrec

int recyleLogPath(const char* path, int recycleSize) {
    bandrec::runRecycle(path, recycleSize, bandrec::posixFileSystem());
    return 0;
}
