// The exported entry point and the run mutex.
#include <string.h>

#include <memory>
#if __cpp_exceptions
#include <exception>
#endif

#include "bandrecrecycle/bandrecrecycle.h"
#include "driver/bandrec_clear_log.h"
#include "driver/recycle_entry.h"
#include "driver/run_lock.h"
#include "index/index_file.h"
#include "platform/log.h"

pthread_mutex_t mlock = PTHREAD_MUTEX_INITIALIZER;

// The library's own name for the run mutex. References to the exported `mlock` go through the
// dynamic linker and may bind elsewhere (to an unversioned function of that name, as the
// AddressSanitizer runtime defines); this hidden alias always names the object defined above.
extern "C" pthread_mutex_t bandrecRunMutex __attribute__((alias("mlock"), visibility("hidden")));

namespace {

// A child forked while a run held the mutex inherits it locked, with no run in the child to
// release it: the child starts with a fresh mutex.
void resetRunMutexInChild() {
    pthread_mutex_init(&bandrecRunMutex, nullptr);
}

void registerForkHandler() {
    pthread_atfork(nullptr, nullptr, resetRunMutexInChild);
}

// Built without exceptions, a cancellation would unwind past the lock guard and leave the mutex
// held: the run holds cancellation off and gives the caller back its own state on return, so a
// pending cancel takes effect at the caller's next cancellation point. With exceptions the
// forced unwind releases the lock on its way out. Bionic has no pthread_cancel.
class CancellationHold {
  public:
#if defined(__cpp_exceptions) || !defined(PTHREAD_CANCEL_DISABLE)
    CancellationHold() = default;
#else
    CancellationHold() {
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &mCallerState);
    }
    ~CancellationHold() {
        pthread_setcancelstate(mCallerState, nullptr);
    }

  private:
    int mCallerState = PTHREAD_CANCEL_ENABLE;
#endif
};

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
    if (strlen(path) > kMaxIndexedFolderLength) {
        BANDREC_LOGE("Log root path too long: %s", path);
        return;
    }

    static pthread_once_t forkHandlerOnce = PTHREAD_ONCE_INIT;
    pthread_once(&forkHandlerOnce, registerForkHandler);

    [[maybe_unused]] CancellationHold hold;
#if __cpp_exceptions
    // Only what the run can report is caught; a thread's cancellation unwinds through.
    try {
#endif
        // The lock is declared first so that the recycler is destroyed before it is released.
        RunLock lock(&bandrecRunMutex);
        auto recycler = std::make_unique<bandrec_clear_log>(fileSystem);
        recycler->clearLogFolder(path, recycleSize);
        if (inspect) inspect(*recycler);
        recycler->clearArray();
#if __cpp_exceptions
    } catch (const std::exception& e) {
        BANDREC_LOGE("recyleLogPath: run ended early: %s", e.what());
    }
#endif
}

}  // namespace bandrec

int recyleLogPath(const char* path, int recycleSize) {
    bandrec::runRecycle(path, recycleSize, bandrec::posixFileSystem());
    return 0;
}
