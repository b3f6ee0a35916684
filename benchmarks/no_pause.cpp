// Preloaded into a whole-process run: the library's pauses return at once, so that a timed
// recycle measures the work and not the pacing.
extern "C" __attribute__((visibility("default"))) unsigned int sleep(unsigned int) {
    return 0;
}

extern "C" __attribute__((visibility("default"))) int usleep(unsigned int) {
    return 0;
}
