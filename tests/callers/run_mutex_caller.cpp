// A program that holds the run mutex while it works on its log root, as a service does, built the
// ways a service is built. With BANDREC_LIBRARY_PATH it opens the library with dlopen and holds
// the `mlock` that the library names; otherwise it is linked with the library and holds `mlock`
// by name (BANDREC_HOLD_BY_NAME) or, in a file that includes <sys/mman.h>, bandrec::runMutex(),
// which another file's `mlock` (BANDREC_WITH_NAMED_MUTEX) or the library's own object
// (BANDREC_EXPECT_LIBRARY_MUTEX) must be.
// While it holds the mutex, bandrec::recycle without waiting answers kBusy having logged only its
// banner, and recyleLogPath on another thread waits: nothing on disk changes and no record but
// the banner comes until the program lets go. A child forked while a run holds the mutex finds it
// free. Exits 0 when all of that holds.
#if !defined(BANDREC_LIBRARY_PATH) && !BANDREC_HOLD_BY_NAME
#include <sys/mman.h>
#define BANDRECRECYCLE_NO_MLOCK_DECLARATION
#endif

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "bandrecrecycle/bandrecrecycle.h"
#include "platform/vtlog.h"
#include "support/temp_log_root.h"

#if defined(BANDREC_LIBRARY_PATH) || BANDREC_EXPECT_LIBRARY_MUTEX
#include <dlfcn.h>
#endif
#if BANDREC_WITH_NAMED_MUTEX
#include "callers/named_mutex.h"
#endif

namespace {

std::atomic<int> gRecords{0};           // records written since the program began to hold the mutex
std::atomic<int> gBanners{0};           // of those, banners
std::atomic<long> gRunTid{0};           // the thread of the waiting recyleLogPath call
std::atomic<bool> gHoldPause{false};    // the next sleep(3) waits for gPauseRelease
std::atomic<bool> gInHeldPause{false};  // a run sits in that sleep, holding the mutex
int gPauseRelease[2] = {-1, -1};

int fail(const char* what) {
    fprintf(stderr, "%s\n", what);
    return 1;
}

// The kernel's state letter of thread `tid` of this process ('S': asleep, as in a futex wait).
char threadState(long tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr) return '?';
    char text[512] = {};
    const size_t n = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    text[n] = '\0';
    // The name in parentheses may hold anything; the state follows its closing one.
    const char* end = strrchr(text, ')');
    return end != nullptr && end[1] == ' ' ? end[2] : '?';
}

void pauseBriefly() {
    const timespec kMillisecond = {0, 1000000};
    nanosleep(&kMillisecond, nullptr);
}

// A child forked while a run of another thread holds the mutex starts with the mutex free: a
// call that will not wait runs there. The parent's run waits in its pause meanwhile.
int childRunsWhileAParentRunHoldsTheMutex(
        int (*recycleLog)(const char*, int),
        bandrec::RecycleResult (*recycle)(const char*, int, const bandrec::RecycleOptions&),
        const std::string& parentRoot) {
    if (pipe(gPauseRelease) != 0) return 1;
    gHoldPause = true;
    // A size of -1 leaves a need of 1 M on an empty root: the run pauses before the top index.
    std::thread run([&] { recycleLog(parentRoot.c_str(), -1); });
    while (!gInHeldPause) pauseBriefly();
    bandrec::test::TempLogRoot childRoot;
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        bandrec::RecycleOptions trying;
        trying.wait = false;
        const bandrec::RecycleStatus status = recycle(childRoot.path().c_str(), 5, trying).status;
        _exit(status == bandrec::RecycleStatus::kNothingToDo ? 0 : 1);
    }
    int status = -1;
    if (child > 0) waitpid(child, &status, 0);
    (void)write(gPauseRelease[1], "x", 1);
    run.join();
    close(gPauseRelease[0]);
    close(gPauseRelease[1]);
    return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace

// The platform log call and the pauses: definitions in the program win over the libraries', so
// the run is observed and never waits for real.
extern "C" __attribute__((visibility("default"))) int __vtlog_buf_printf(int,
                                                                         const vtlog_record* record,
                                                                         ...) {
    ++gRecords;
    if (strstr(record->format, "bandrec clearLog") != nullptr) ++gBanners;
    return 0;
}
extern "C" __attribute__((visibility("default"))) unsigned int sleep(unsigned int) {
    if (gHoldPause.exchange(false)) {
        gInHeldPause = true;
        char byte;
        (void)read(gPauseRelease[0], &byte, 1);
    }
    return 0;
}
extern "C" __attribute__((visibility("default"))) int usleep(useconds_t) {
    return 0;
}

int main() {
#ifdef BANDREC_LIBRARY_PATH
    void* library = dlopen(BANDREC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return fail(dlerror());
    auto recycle = reinterpret_cast<bandrec::RecycleResult (*)(const char*, int,
                                                               const bandrec::RecycleOptions&)>(
            dlsym(library, "_ZN7bandrec7recycleEPKciRKNS_14RecycleOptionsE"));
    auto recycleLog =
            reinterpret_cast<int (*)(const char*, int)>(dlsym(library, "_Z13recyleLogPathPKci"));
    auto runMutex =
            reinterpret_cast<pthread_mutex_t* (*)()>(dlsym(library, "_ZN7bandrec8runMutexEv"));
    if (recycle == nullptr || recycleLog == nullptr || runMutex == nullptr) {
        return fail("dlsym found no entry point");
    }
    pthread_mutex_t* held = static_cast<pthread_mutex_t*>(dlsym(library, "mlock"));
    if (held == nullptr) return fail("dlsym found no mlock");
#else
    auto recycle = &bandrec::recycle;
    auto recycleLog = &recyleLogPath;
    auto runMutex = &bandrec::runMutex;
#if BANDREC_HOLD_BY_NAME
    pthread_mutex_t* held = &mlock;
#else
    pthread_mutex_t* held = bandrec::runMutex();
#endif
#endif

    bandrec::test::TempLogRoot root;
    const std::string running = root.addFolder("2024_0128_161950");
    root.writeIndex("file_tree.txt", {running});
    root.addFile("A/BRLog_PS_1.dmp", 2 * 1044480);
    const std::string before = bandrec::test::fingerprintTree(root.path());

    if (pthread_mutex_lock(held) != 0) return fail("cannot lock the mutex");
    gRecords = 0;
    gBanners = 0;
    bandrec::RecycleOptions trying;
    trying.wait = false;
    if (recycle(root.path().c_str(), 0, trying).status != bandrec::RecycleStatus::kBusy) {
        return fail("bandrec::recycle without waiting did not answer kBusy");
    }
    if (gRecords != 1 || gBanners != 1) return fail("the refused call logged more than its banner");

    std::thread waiting([&] {
        gRunTid = syscall(SYS_gettid);
        recycleLog(root.path().c_str(), 0);
    });
    // Its banner comes before the mutex; then the thread sleeps in the wait for it.
    bool asleep = false;
    for (int polls = 0; polls < 20000 && !asleep && gRecords <= 2; ++polls) {
        asleep = gBanners == 2 && gRunTid != 0 && threadState(gRunTid) == 'S';
        if (!asleep) pauseBriefly();
    }
    const int recordsWhileHeld = gRecords;
    const bool unchanged = bandrec::test::fingerprintTree(root.path()) == before;
    pthread_mutex_unlock(held);
    waiting.join();

    if (!asleep || recordsWhileHeld != 2) {
        fprintf(stderr, "recyleLogPath went on while the mutex was held (%d records)\n",
                recordsWhileHeld);
        return 1;
    }
    if (!unchanged) return fail("the disk changed while the mutex was held");
    if (gRecords <= 2 || root.exists("A")) return fail("recyleLogPath did not run once let go");
    if (pthread_mutex_trylock(held) != 0) return fail("the mutex is still held after the run");
    pthread_mutex_unlock(held);
    if (runMutex() != held) return fail("bandrec::runMutex() is not the mutex held");
#if BANDREC_WITH_NAMED_MUTEX
    // Another file of the program names the mutex, and its link may have made a copy of it: that
    // copy is the one.
    if (bandrec::test::mutexByName() != held) {
        return fail("bandrec::runMutex() is not the mutex that the program names mlock");
    }
#endif
#if BANDREC_EXPECT_LIBRARY_MUTEX
    // Nothing of the program names the mutex: it is the library's own object, never the function
    // that comes first under that name.
    Dl_info info;
    if (dladdr(held, &info) == 0 || info.dli_saddr != held ||
        strstr(info.dli_fname, "libbandrecrecycle") == nullptr) {
        return fail("bandrec::runMutex() is not the library's own mutex");
    }
#endif
    if (childRunsWhileAParentRunHoldsTheMutex(recycleLog, recycle, root.path()) != 0) {
        return fail("a child forked during a run did not find the mutex free");
    }
    printf("runs held off by the mutex at %p\n", static_cast<void*>(held));
    return 0;
}
