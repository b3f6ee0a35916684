// A library that defines a function named mlock without any symbol version, as a sanitizer's
// runtime does; linked without the C library, so that nothing gives it versions.
#include <stddef.h>

extern "C" __attribute__((visibility("default"))) int mlock(const void*, size_t) {
    return 0;
}
