// A program as an integrator builds one: the recycling library beside another library that calls
// mlock(2), either linked (in the order the build gives) or, with BANDREC_LIBRARY_PATH defined,
// opened with dlopen RTLD_GLOBAL before the other library is opened. Exits 0 when the other
// library's mlock(2) returns 0 and a run holds the mutex that the program names `mlock`.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "support/temp_log_root.h"

#ifdef BANDREC_LIBRARY_PATH
#include <dlfcn.h>
#else
#include "bandrecrecycle/bandrecrecycle.h"
extern "C" int lockOnePage();
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BANDREC_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BANDREC_UNDER_ASAN 1
#endif

namespace {

pthread_mutex_t* gMutex = nullptr;  // the mutex the program knows as `mlock`
int gHeldDuringRun = -1;            // trylock of gMutex at the run's last log record

}  // namespace

// The platform log call: a definition in the program wins over the log library's.
extern "C" __attribute__((visibility("default"))) int __vtlog_buf_printf(int, const void*, ...) {
    if (gMutex != nullptr) {
        gHeldDuringRun = pthread_mutex_trylock(gMutex);
        if (gHeldDuringRun == 0) pthread_mutex_unlock(gMutex);
    }
    return 0;
}

int main() {
#ifdef BANDREC_LIBRARY_PATH
    void* library = dlopen(BANDREC_LIBRARY_PATH, RTLD_NOW | RTLD_GLOBAL);
    void* other = library == nullptr ? nullptr : dlopen(BANDREC_MLOCK_USER_PATH, RTLD_NOW);
    if (other == nullptr) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    auto recycle =
            reinterpret_cast<int (*)(const char*, int)>(dlsym(library, "_Z13recyleLogPathPKci"));
    auto lockOnePage = reinterpret_cast<int (*)()>(dlsym(other, "lockOnePage"));
    pthread_mutex_t* named = static_cast<pthread_mutex_t*>(dlsym(library, "mlock"));
    if (recycle == nullptr || lockOnePage == nullptr || named == nullptr) {
        fprintf(stderr, "dlsym: %s\n", dlerror());
        return 1;
    }
#else
    auto recycle = &recyleLogPath;
    pthread_mutex_t* named = &mlock;
#endif

    int locked = lockOnePage();
    if (locked != 0) {
        fprintf(stderr, "mlock(2) of the other library returned %d: %s\n", locked, strerror(errno));
        return 1;
    }

#ifdef BANDREC_UNDER_ASAN
    // The AddressSanitizer runtime defines a function mlock that takes the program's reference.
    (void)named;
    printf("skipped: under AddressSanitizer the name mlock does not reach the mutex\n");
#else
    gMutex = named;
#endif
    // Where the tests make their folders: $TMPDIR when set and not empty, else the platform's.
    const std::string root = bandrec::test::makeTempDir("bandrec-caller");
    recycle(root.c_str(), 10);
    rmdir(root.c_str());
    if (gMutex != nullptr && gHeldDuringRun != EBUSY) {
        fprintf(stderr, "the run did not hold the program's mlock (trylock gave %d)\n",
                gHeldDuringRun);
        return 1;
    }
    if (gMutex != nullptr && pthread_mutex_trylock(gMutex) != 0) {
        fprintf(stderr, "mlock still held after the run\n");
        return 1;
    }
    return 0;
}
