// The exported run mutex and the one way to it that every run takes.
#include <pthread.h>

#include "bandrecrecycle/bandrecrecycle.h"

#if defined(__GLIBC__)
#include <dlfcn.h>
#include <link.h>
#endif

pthread_mutex_t mlock = PTHREAD_MUTEX_INITIALIZER;

// References to the exported `mlock` go through the dynamic linker and may bind elsewhere (to an
// unversioned function of that name, as the AddressSanitizer runtime defines); this hidden alias
// always names the object defined above.
extern "C" pthread_mutex_t bandrecRunMutex __attribute__((alias("mlock"), visibility("hidden")));

namespace {

#if defined(__GLIBC__)
// The version node that the exported mutex carries (src/libbandrecrecycle.map.txt).
constexpr char kMutexVersion[] = "LIBBANDRECRECYCLE_1";

pthread_once_t gRunMutexOnce = PTHREAD_ONCE_INIT;
pthread_mutex_t* gRunMutex = &bandrecRunMutex;  // written once, under gRunMutexOnce

// True when `address` is where a data object of a mutex's size begins, as the dynamic symbol
// table of the object holding it says: never a function that happens to bear the name.
bool isMutexObject(void* address) {
    Dl_info info;
    void* entry = nullptr;
    if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return false;
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    // ELF32_ST_TYPE reads the type of either class's symbol.
    return info.dli_saddr == address && ELF32_ST_TYPE(symbol->st_info) == STT_OBJECT &&
           symbol->st_size == sizeof(pthread_mutex_t);
}

// A program that names `mlock` without position-independent code (and GCC's PIE on x86) gets a
// copy of it from the linker (an R_*_COPY relocation): the dynamic linker then binds every
// reference to `mlock@LIBBANDRECRECYCLE_1`, the library's own included, to that copy, and the
// library's storage is left to nobody. glibc's dlvsym takes only a definition of that very
// version (or one from an object without any versions), searching as the library's own
// references do: the program's copy first, the library's object otherwise. An unversioned
// function of the name (a sanitizer's interceptor) or libc's mlock@GLIBC_* is never taken.
void resolveRunMutex() {
    void* named = dlvsym(RTLD_DEFAULT, "mlock", kMutexVersion);
    if (named != nullptr && isMutexObject(named)) gRunMutex = static_cast<pthread_mutex_t*>(named);
}
#endif

}  // namespace

namespace bandrec {

pthread_mutex_t* runMutex() {
#if defined(__GLIBC__)
    pthread_once(&gRunMutexOnce, resolveRunMutex);
    return gRunMutex;
#else
    // Bionic's loader refuses copy relocations (it loads position-independent executables only),
    // so there the process's `mlock` is always the library's own object.
    return &bandrecRunMutex;
#endif
}

}  // namespace bandrec
