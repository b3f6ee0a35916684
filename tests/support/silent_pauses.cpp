// The silent platform fake, its pauses: sleep and usleep return at once. Preloaded into a
// whole-process run (a tool under test, a timed recycle) and linked into the benchmarks, so
// that a run shows its work and not its pacing.
#include <unistd.h>

extern "C" unsigned int sleep(unsigned int) {
    return 0;
}

extern "C" int usleep(useconds_t) {
    return 0;
}
