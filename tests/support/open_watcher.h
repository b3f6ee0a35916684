// A file system that remembers where each descriptor it opened leads, as /proc/self/fd tells:
// a test then holds a run, or a tool's reading, to what lies at or beneath its root.
#ifndef BANDREC_TESTS_SUPPORT_OPEN_WATCHER_H
#define BANDREC_TESTS_SUPPORT_OPEN_WATCHER_H

#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/faulty_file_system.h"

namespace bandrec::test {

class OpenWatcher : public FaultyFileSystem {
  public:
    int openAt(int dirFd, const char* path, int flags) override {
        int fd = FaultyFileSystem::openAt(dirFd, path, flags);
        if (fd >= 0) {
            char link[64];
            char target[PATH_MAX];
            snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
            ssize_t n = readlink(link, target, sizeof(target) - 1);
            mOpened.push_back(n > 0 ? std::string(target, static_cast<size_t>(n)) : "?");
        }
        return fd;
    }

    // Everything opened that is neither `root` (resolved, as /proc/self/fd shows it) nor
    // beneath it.
    std::vector<std::string> openedOutside(const std::string& root) const {
        std::vector<std::string> outside;
        for (const std::string& path : mOpened) {
            if (path != root && path.rfind(root + "/", 0) != 0) outside.push_back(path);
        }
        return outside;
    }
    // How many descriptors were opened.
    size_t opened() const { return mOpened.size(); }

  private:
    std::vector<std::string> mOpened;
};

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_OPEN_WATCHER_H
