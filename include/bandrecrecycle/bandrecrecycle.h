// Public interface of libbandrecrecycle: keeps a modem trace-log root within a size budget.
#ifndef BANDRECRECYCLE_BANDRECRECYCLE_H
#define BANDRECRECYCLE_BANDRECRECYCLE_H

#ifndef __cplusplus
#error "bandrecrecycle.h is C++ only: recyleLogPath is exported under its C++ name"
#endif

#include <pthread.h>
#include <stdint.h>

#include <atomic>

// Measures the log root `path` and, when it holds more than `recycleSize` M (1 M = 1044480
// bytes), deletes trace logs in priority order until enough is freed. Always returns 0: the
// outcome is reported through the platform log only.
//
// The call blocks for as long as the run takes, often minutes: it pauses half a second after
// each file it removes and holds `mlock` all the while, so a second call in the same process
// waits for the first to end. Never call it on a main (UI) thread or a binder thread; give it
// a thread of its own.
__attribute__((visibility("default"))) int recyleLogPath(const char* path, int recycleSize);

// The run mutex, held for the whole of each run. Callers bind to this name, which is also the
// name of the POSIX function mlock(2), declared by <sys/mman.h>: a file that includes that header
// defines BANDRECRECYCLE_NO_MLOCK_DECLARATION before this one, which then leaves this declaration
// out, and takes bandrec::runMutex(). In a program linked with this library, a call of mlock(2)
// by name reaches the mutex, not the function: call it from another library, or look it up with
// dlvsym at libc's version.
#ifndef BANDRECRECYCLE_NO_MLOCK_DECLARATION
extern __attribute__((visibility("default"))) pthread_mutex_t mlock;
#endif

namespace bandrec {

// The run mutex that every run takes: the object that the process's `mlock` names, which is the
// program's own copy where its link made one (a copy relocation), else the library's; never a
// function of that name. Hold it to keep runs off; never initialise or destroy it.
__attribute__((visibility("default"))) pthread_mutex_t* runMutex();

// Removal and RecycleOptions may gain members at their ends until the version that brings them
// (LIBBANDRECRECYCLE_2) is released: Removal::isFolder, RecycleOptions::dryRun and onRecord are
// the latest.

// One file, link or folder that a run removed (or, in a dry run, would remove), as its record
// names it. A folder is told of once it is gone, after what it held.
struct Removal {
    const char* path;  // valid for the duration of the observer's call only
    int64_t tenthM;    // its size, in tenths of M, as the run counted it (a folder's own: 0 as a
                       // rule)
    int pass;          // 1 to 5: unnamed folders, named folders, the running folder, folders
                       // with .bin files, EE folders
    bool isFolder;     // a folder, removed once it was empty; false for a file or a link
};

struct RecycleOptions {
    const std::atomic<bool>* stop = nullptr;  // set by the caller: end the run early
    bool wait = true;  // false: return kBusy while another run holds the lock
    // Called on the run's own thread, with `mlock` held, once for every file, link or folder
    // removed. A call of the library from in here answers kBusy. It may throw: the removal it
    // was told of still counts, and the run ends there with kEndedEarly (the folders it had
    // emptied may still go, untold). It must not wait for a thread that calls the library (that
    // thread waits for this run), nor fork a child that goes on with the run: a child forked
    // during a run has the run's descriptors closed, and may only exec or _exit.
    void (*onRemoval)(const Removal& removal, void* context) = nullptr;
    void* context = nullptr;  // handed to onRemoval and onRecord as it is
    // True: run a root whose top index names its folders under another spelling of it, which
    // is otherwise refused (kInvalidRoot). A tool's --force.
    bool acceptOtherSpelling = false;
    // True: tell what a run would do now, and do none of it. The run reads the disk as a run
    // does, beneath the root's descriptor, but removes nothing, takes no pause and writes
    // nothing to the platform log; it takes `mlock` (for as long as its walk lasts) but not the
    // root's lock, so a run of another process never waits for it, nor it for one. onRemoval is
    // told of each removal it would make, in the order a run would make them on the same disk,
    // the records it would write go to onRecord, and the result counts what it would free, with
    // the refusals of a run (size, root, spelling) the same.
    bool dryRun = false;
    // In a dry run, each record the run would write, in order: its priority (3 debug, 4 info,
    // 6 error) and its text, with `context`. It must neither throw nor end its thread: what it
    // throws ends the run with kEndedEarly, and no record after it reaches it. Not called in a
    // real run, whose records go to the platform log.
    void (*onRecord)(int priority, const char* text, void* context) = nullptr;
};

enum class RecycleStatus : int32_t {
    kNothingToDo,  // the root fits its recycle size: nothing removed
    kNeedMet,      // removed at least the need, and at least 11 M
    kNeedNotMet,   // nothing left that the run may remove, short of the need
    kStopped,      // the caller's stop ended the run before it met the need
    kBusy,         // another run holds the lock (or this is a call from inside a run)
    // The root was refused, nothing removed: null, empty, longer than 241 characters, the file
    // system's root, missing, no folder (or one that cannot be opened), or spelled otherwise
    // than its top index spells the folders in it (a trailing or doubled slash, a relative path,
    // a path through a link, a root moved since its index was written: the index names folders
    // but none as the root + "/" + a name), unless acceptOtherSpelling.
    kInvalidRoot,
    kEndedEarly,   // a failure (memory, or what onRemoval or onRecord threw) ended the run; the
                   // next call starts afresh
    kInvalidSize,  // the recycle size was below 0: nothing read, nothing removed
};

struct RecycleResult {
    RecycleStatus status;
    int64_t sizeTenthM;   // the gate's measure of the root
    int32_t needM;        // the gate's need (0 when there was nothing to do)
    int64_t freedTenthM;  // what the run counted as freed, or would free (the deleted-size budget)
    int32_t filesRemoved, foldersRemoved, removalsFailed, removalsRefused;
};

// The run recyleLogPath makes, the same records, pauses and removals (with options.dryRun, none
// of them: they are told instead), with what it did told back, safe by default, in dry runs too:
// before anything is removed it refuses a negative `recycleSizeM` (kInvalidSize) and a root
// recyleLogPath would take but should not (kInvalidRoot: missing, no folder, or spelled
// otherwise than its top index spells it), each with one ERROR record.
// `recycleSizeM` is what the root may keep, in M (1 M = 1044480 bytes). `options.stop` is read
// before the size gate, before each pass, after every pause, before every read of an index and
// every 50 ms while another process holds the root's lock: once it is set the run ends after the
// removal under way, within about a second. The call blocks as recyleLogPath does; give it a
// thread of its own.
__attribute__((visibility("default"))) RecycleResult recycle(
        const char* logRoot, int recycleSizeM, const RecycleOptions& options = RecycleOptions());

}  // namespace bandrec

#endif  // BANDRECRECYCLE_BANDRECRECYCLE_H
