// One call of recyleLogPath through the shared library, as the capture service makes it, then
// the process's peak resident size on stdout.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "bandrecrecycle/bandrecrecycle.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s LOG_ROOT RECYCLE_SIZE_M\n", argv[0]);
        return 2;
    }
    recyleLogPath(argv[1], atoi(argv[2]));
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("maxrss_kb=%ld\n", usage.ru_maxrss);
    return 0;
}
