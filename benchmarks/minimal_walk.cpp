// The least a walk of a log root costs: a getdents64 per block of the listing, an fstatat per
// entry, an openat per folder, nothing built per file. The size gate is measured against it.
// Prints the root's size in tenth-M, summed as the gate sums it.
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What glibc's readdir asks for at a time, so that both read a listing in as many calls.
constexpr size_t kBlockBytes = 32768;
constexpr int64_t kTenthMBytes = 104448;

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Sums the tree of the open directory `fd` and closes it.
int64_t walk(int fd) {
    // One block per level: the depth of a log root is a few levels.
    alignas(8) char block[kBlockBytes];
    int64_t total = 0;
    for (;;) {
        long n = syscall(SYS_getdents64, fd, block, sizeof(block));
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(block + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (entry->d_type == DT_DIR) {
                int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0) total += walk(child);
                continue;
            }
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                total += st.st_size / kTenthMBytes;
        }
    }
    close(fd);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    printf("%lld\n", static_cast<long long>(walk(fd)));
    return 0;
}
