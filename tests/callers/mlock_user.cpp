// Another library of the caller's process that locks memory with mlock(2), as crypto code does.
#include <sys/mman.h>

// Locks and unlocks one page of its own; returns what mlock(2) returned.
extern "C" __attribute__((visibility("default"))) int lockOnePage() {
    static char page[4096];
    int result = mlock(page, sizeof(page));
    if (result == 0) munlock(page, sizeof(page));
    return result;
}
