// Preloaded into a tool run under test: the library's pauses return at once.
#include <unistd.h>

extern "C" unsigned int sleep(unsigned int) {
    return 0;
}

extern "C" int usleep(useconds_t) {
    return 0;
}
