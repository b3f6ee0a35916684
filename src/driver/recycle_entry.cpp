// The exported entry points.
#include <string.h>

#include <atomic>
#include <exception>
#include <memory>

#include "bandrecrecycle/bandrecrecycle.h"
#include "driver/bandrec_clear_log.h"
#include "driver/observer_call.h"
#include "driver/recycle_entry.h"
#include "driver/run_lock.h"
#include "fs/dry_run_file_system.h"
#include "fs/run_descriptors.h"
#include "index/index_file.h"
#include "platform/log.h"

#if !__cpp_exceptions
#error "the library is built with exceptions: a run ends an allocation failure by catching it"
#endif

namespace {

// True on the thread of a run while it holds the run mutex: a call from the run's observer
// would otherwise wait for itself.
thread_local bool tInRun = false;

class InRunMark {
  public:
    InRunMark() { tInRun = true; }
    ~InRunMark() { tInRun = false; }
    InRunMark(const InRunMark&) = delete;
    InRunMark& operator=(const InRunMark&) = delete;
};

// A child forked while a run held the mutex inherits it locked, with no run in the child to
// release it: the child starts with a fresh mutex.
void resetRunMutexInChild() {
    pthread_mutex_init(bandrec::runMutex(), nullptr);
}

void registerForkHandler() {
    pthread_atfork(nullptr, nullptr, resetRunMutexInChild);
}

bool stopSet(const bandrec::RecycleOptions& options) {
    return options.stop != nullptr && options.stop->load(std::memory_order_acquire);
}

bandrec::RecycleResult withStatus(bandrec::RecycleStatus status) {
    bandrec::RecycleResult result = {};
    result.status = status;
    return result;
}

// The outcome of a run that ended without an exception.
bandrec::RecycleStatus statusOf(const bandrec::RunControl& control) {
    using bandrec::RecycleStatus;
    if (control.rootRefused) return RecycleStatus::kInvalidRoot;
    if (control.rootBusy) return RecycleStatus::kBusy;
    if (control.budgetMet) return RecycleStatus::kNeedMet;
    if (control.stopped) return RecycleStatus::kStopped;
    if (control.result.needM <= 0) return RecycleStatus::kNothingToDo;
    return RecycleStatus::kNeedNotMet;
}

void logStopped(const bandrec::RecycleResult& result) {
    BANDREC_LOGI("recycle: stopped by the caller after %d removals", result.filesRemoved);
}

// Where a dry run's records go: to the caller's record observer, if any, and never to the
// platform log. What the observer throws ends the run as an exception of onRemoval does.
class ObservedRecords final : public bandrec::RecordSink {
  public:
    explicit ObservedRecords(const bandrec::RecycleOptions& options) : mOptions(options) {}

    // The run's control, once there is one: a failure from then on ends the run.
    void attach(bandrec::RunControl* control) {
        mControl = control;
        if (mFailure) endRun();
    }
    const std::exception_ptr& failure() const { return mFailure; }

    bool takesRecords() const override { return mOptions.onRecord != nullptr && !mFailure; }
    void write(int priority, const char* text) override {
        if (!takesRecords()) return;
        mFailure =
                bandrec::callObserver([&] { mOptions.onRecord(priority, text, mOptions.context); },
                                      "onRecord threw an exception that is not a std::exception");
        if (mFailure && mControl != nullptr) endRun();
    }

  private:
    void endRun() {
        if (!mControl->observerFailure) mControl->observerFailure = mFailure;
        mControl->stopped = true;
    }

    const bandrec::RecycleOptions& mOptions;
    bandrec::RunControl* mControl = nullptr;
    std::exception_ptr mFailure;  // what the observer threw first
};

}  // namespace

namespace bandrec {

namespace {

RecycleResult runOn(const char* path, int recycleSize, FileSystem& fileSystem,
                    const RecycleOptions& options, Refusals refusals, ObservedRecords* records) {
    {
        // The banner's format has no conversion; the size rides along unseen, as it always has.
        static const vtlog_record kBanner{kLogTag, "bandrec clearLog V4.W1442.1", VTLOG_DEBUG};
        writeLogRecord(&kBanner, recycleSize);
    }
    if (path == nullptr || path[0] == '\0') {
        BANDREC_LOGE("recyleLogPath: invalid log root path");
        return withStatus(RecycleStatus::kInvalidRoot);
    }
    if (strlen(path) > kMaxIndexedFolderLength) {
        BANDREC_LOGE("Log root path too long: %s", path);
        return withStatus(RecycleStatus::kInvalidRoot);
    }
    // A root cannot keep less than nothing: such a size would clear all the protect numbers
    // allow, however small the root.
    if (refusals == Refusals::kSafe && recycleSize < 0) {
        BANDREC_LOGE("Refuse recycle size %d M: below 0", recycleSize);
        return withStatus(RecycleStatus::kInvalidSize);
    }
    // The run mutex is not recursive: a call from inside a run would wait for itself.
    if (tInRun) return withStatus(RecycleStatus::kBusy);
    // A caller that has already asked to stop never waits for another run to end.
    if (stopSet(options)) {
        RecycleResult result = withStatus(RecycleStatus::kStopped);
        logStopped(result);
        return result;
    }

    // Found before the fork handler that resets it is registered, so that a child never looks
    // it up.
    pthread_mutex_t* const mutex = runMutex();
    static pthread_once_t forkHandlerOnce = PTHREAD_ONCE_INIT;
    pthread_once(&forkHandlerOnce, registerForkHandler);

    // The run mutex, then (with the root's descriptor, in clearLogFolder) the root's lock, each
    // waited for or only tried as `options.wait` says. The mutex is declared first so that the
    // recycler, which holds the root's lock, is destroyed before the mutex is released.
    RunLock lock(mutex, options.wait);
    if (!lock.held()) return withStatus(RecycleStatus::kBusy);
    InRunMark inRun;
    // The run's descriptors are closed in a child forked while it runs; declared before the
    // recycler, which holds them, so that they are all closed before the scope ends.
    RunDescriptorScope descriptors;

    // What the run counts lives out here, so that it is still there after an exception.
    RunControl control;
    control.options = options;
    control.refusals = refusals;
    if (records != nullptr) records->attach(&control);
    // Only what the run can report is caught; a thread's cancellation unwinds through, and the
    // recycler with all it allocated is gone before the record is written.
    try {
        auto recycler = std::make_unique<bandrec_clear_log>(fileSystem, &control);
        if (!recycler->stopRequested()) recycler->clearLogFolder(path, recycleSize);
        // The observer's exception, kept until the run had counted the removal it was told of.
        if (control.observerFailure) std::rethrow_exception(control.observerFailure);
        recycler->clearArray();
    } catch (const std::exception& e) {
        BANDREC_LOGE("recyleLogPath: run ended early: %s", e.what());
        control.result.status = RecycleStatus::kEndedEarly;
        return control.result;
    }
    control.result.status = statusOf(control);
    if (control.result.status == RecycleStatus::kStopped) logStopped(control.result);
    return control.result;
}

}  // namespace

RecycleResult runRecycle(const char* path, int recycleSize, FileSystem& fileSystem,
                         const RecycleOptions& options, Refusals refusals) {
    if (!options.dryRun) {
        return runOn(path, recycleSize, fileSystem, options, refusals, nullptr);
    }
    // A dry run is the run itself over a file system that only hides what it removes, with its
    // records sent to the caller's observer.
    DryRunFileSystem dryRun(fileSystem);
    dryRun.keepBeyond(recycleSize);
    ObservedRecords records(options);
    RecycleResult result;
    {
        RecordRedirect redirect(&records);
        result = runOn(path, recycleSize, dryRun, options, refusals, &records);
    }
    if (records.failure()) result.status = RecycleStatus::kEndedEarly;
    return result;
}

RecycleResult recycle(const char* logRoot, int recycleSizeM, const RecycleOptions& options) {
    return runRecycle(logRoot, recycleSizeM, posixFileSystem(), options, Refusals::kSafe);
}

}  // namespace bandrec

int recyleLogPath(const char* path, int recycleSize) {
    (void)bandrec::runRecycle(path, recycleSize, bandrec::posixFileSystem());
    return 0;
}
