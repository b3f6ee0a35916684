// Calls the installed library once through its public header: consumer LOG_ROOT RECYCLE_SIZE_M.
#include <stdio.h>
#include <stdlib.h>

#include <bandrecrecycle/bandrecrecycle.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
#if !defined(__SANITIZE_ADDRESS__)
    // Holding and releasing the run mutex shows that it is reachable by its exported name. Under
    // AddressSanitizer the name binds to the sanitizer's mlock(2) interceptor instead.
    if (pthread_mutex_lock(&mlock) != 0 || pthread_mutex_unlock(&mlock) != 0) return 1;
#endif
    int result = recyleLogPath(argv[1], atoi(argv[2]));
    printf("recyleLogPath answered %d\n", result);
    return result;
}
