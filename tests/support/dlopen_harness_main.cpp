// An outside harness: loads the library by its file name alone, through the loader's path, and
// runs it once. Usage: bandrec_dlopen_harness LIBRARY LOG_ROOT RECYCLE_SIZE_M
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: bandrec_dlopen_harness LIBRARY LOG_ROOT RECYCLE_SIZE_M\n");
        return 2;
    }
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    using Recycle = int (*)(const char*, int);
    auto recycle = reinterpret_cast<Recycle>(dlsym(handle, "_Z13recyleLogPathPKci"));
    if (recycle == nullptr) {
        fprintf(stderr, "dlsym: %s\n", dlerror());
        return 1;
    }
    printf("recyleLogPath returned %d\n", recycle(argv[2], atoi(argv[3])));
    dlclose(handle);
    return 0;
}
