// The least a removal beneath a log root costs when it makes the system calls each of the
// recycler's removals must make: look at the entry (the size it frees), check that its folder is
// still the one under its name, write one log line, unlink. Removes every regular file one level
// below ROOT, each folder in the order it lists, and nothing else; the log lines go to stdout.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fs/unique_fd.h"

namespace {

using bandrec::unique_fd;
using bandrec::UniqueDir;

// The names of the entries of the open folder `fd` of the given type.
std::vector<std::string> entries(int fd, unsigned char type) {
    std::vector<std::string> names;
    UniqueDir dir = bandrec::directoryStreamOf(unique_fd(dup(fd)));
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_type == type && entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    unique_fd rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.ok()) {
        perror(argv[1]);
        return 1;
    }
    long removed = 0;
    for (const std::string& folder : entries(rootFd.get(), DT_DIR)) {
        unique_fd folderFd(openat(rootFd.get(), folder.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folderFd.ok()) continue;
        struct stat opened;
        if (fstat(folderFd.get(), &opened) != 0) continue;
        for (const std::string& name : entries(folderFd.get(), DT_REG)) {
            struct stat st;
            if (fstatat(folderFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            struct stat now;
            if (fstatat(rootFd.get(), folder.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                now.st_ino != opened.st_ino || now.st_dev != opened.st_dev) {
                break;
            }
            printf("D remove %s/%s/%s, %lld bytes\n", root.c_str(), folder.c_str(), name.c_str(),
                   static_cast<long long>(st.st_size));
            fflush(stdout);
            if (unlinkat(folderFd.get(), name.c_str(), 0) == 0) ++removed;
        }
    }
    fprintf(stderr, "removed=%ld\n", removed);
    return 0;
}
