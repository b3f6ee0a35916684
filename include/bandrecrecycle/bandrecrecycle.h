// Public interface of libbandrecrecycle: keeps a modem trace-log root within a size budget.
#ifndef BANDRECRECYCLE_BANDRECRECYCLE_H
#define BANDRECRECYCLE_BANDRECRECYCLE_H

#ifndef __cplusplus
#error "bandrecrecycle.h is C++ only: recyleLogPath is exported under its C++ name"
#endif

#include <pthread.h>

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
// name of the POSIX function mlock(2): never include <sys/mman.h> where this header is seen.
extern __attribute__((visibility("default"))) pthread_mutex_t mlock;

#endif  // BANDRECRECYCLE_BANDRECRECYCLE_H
