// Public interface of libbandrecrecycle: keeps a modem trace-log root within a size budget.
#ifndef BANDRECRECYCLE_BANDRECRECYCLE_H
#define BANDRECRECYCLE_BANDRECRECYCLE_H

#include <pthread.h>

#define BANDREC_EXPORT __attribute__((visibility("default")))

// Measures the log root `path` and, when it holds more than `recycleSize` M (1 M = 1044480
// bytes), deletes trace logs in priority order until enough is freed. Runs of one process are
// serialised by `mlock`. Always returns 0: the outcome is reported through the platform log only.
BANDREC_EXPORT int recyleLogPath(const char* path, int recycleSize);

// The run mutex, held for the whole of each run. Callers bind to this name, which is also the
// name of the POSIX function mlock(2): never include <sys/mman.h> where this header is seen.
extern BANDREC_EXPORT pthread_mutex_t mlock;

#endif  // BANDRECRECYCLE_BANDRECRECYCLE_H
