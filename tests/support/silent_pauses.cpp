// The silent platform fake, its pauses: sleep and usleep return at once. Preloaded into a
// whole-process run (a tool under test, a timed recycle) and linked into the benchmarks, so
// that a run shows its work and not its pacing.
//
// Built as the preloaded module (BANDREC_PAUSE_KNOBS), it has three knobs for the tests of the
// tools, from the environment: BANDREC_PAUSE_TOTAL_FILE names a file that always holds the
// microseconds of all pauses asked for so far, BANDREC_SIGNAL_AT_PAUSE="N:SIGNAL" raises
// SIGNAL (a number) in the N-th usleep, as if it had come while the process waited, and
// BANDREC_FILE_AT_SLEEP="BYTES:PATH" makes a file of BYTES at PATH in each sleep (a run's pause
// before it reads the top index), as if the capture service had written it meanwhile.
#include <unistd.h>

#ifdef BANDREC_PAUSE_KNOBS
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>

namespace {

std::atomic<long long> gPauseMicros{0};
std::atomic<long> gUsleeps{0};

void notePause(long long micros) {
    const long long total = gPauseMicros += micros;
    const char* path = getenv("BANDREC_PAUSE_TOTAL_FILE");
    if (path == nullptr || *path == '\0') return;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[32];
    int length = snprintf(text, sizeof(text), "%lld\n", total);
    if (length > 0) (void)!write(fd, text, static_cast<size_t>(length));
    close(fd);
}

void signalAtUsleep() {
    const long count = ++gUsleeps;
    const char* knob = getenv("BANDREC_SIGNAL_AT_PAUSE");
    long at = 0;
    int signal = 0;
    if (knob != nullptr && sscanf(knob, "%ld:%d", &at, &signal) == 2 && at == count) raise(signal);
}

void fileAtSleep() {
    const char* knob = getenv("BANDREC_FILE_AT_SLEEP");
    long long bytes = 0;
    int pathAt = 0;
    if (knob == nullptr || sscanf(knob, "%lld:%n", &bytes, &pathAt) != 1 || pathAt == 0) return;
    int fd = open(knob + pathAt, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!ftruncate(fd, static_cast<off_t>(bytes));
    close(fd);
}

}  // namespace
#endif

extern "C" unsigned int sleep(unsigned int seconds) {
#ifdef BANDREC_PAUSE_KNOBS
    notePause(seconds * 1000000LL);
    fileAtSleep();
#else
    (void)seconds;
#endif
    return 0;
}

extern "C" int usleep(useconds_t micros) {
#ifdef BANDREC_PAUSE_KNOBS
    notePause(micros);
    signalAtUsleep();
#else
    (void)micros;
#endif
    return 0;
}
