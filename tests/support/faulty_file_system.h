// A file system for tests: the real one, with chosen calls failing and listing types hidden.
#ifndef BANDREC_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H
#define BANDREC_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fs/file_system.h"

namespace bandrec::test {

class FaultyFileSystem : public FileSystemWrapper {
  public:
    enum Op { kOpenAt, kStatAt, kUnlinkAt, kRead };

    // Makes every `op` on an entry whose last path component is `name` fail with `error`; a read
    // fails when its descriptor was opened under that name.
    void failOn(Op op, const std::string& name, int error);
    // Runs `action` once, just before the first openAt of an entry whose last component is
    // `name`: lets a test change the disk at the worst moment.
    void beforeOpen(const std::string& name, std::function<void()> action);
    // Makes listings report DT_UNKNOWN for every entry, as some file systems do.
    void hideEntryTypes() { mHideTypes = true; }
    // How many calls of `op` this file system has seen.
    int calls(Op op) const { return mCalls[op]; }

    int openAt(int dirFd, const char* path, int flags) override;
    int statAt(int dirFd, const char* path, struct stat* st, int flags) override;
    int statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                    int flags) override;
    int unlinkAt(int dirFd, const char* name, int flags) override;
    int openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) override;
    ssize_t read(int fd, void* buffer, size_t count) override;

  private:
    struct Fault {
        Op op;
        std::string name;
        int error;
    };
    // -error of the first fault for `op` on `path`, or 0.
    int fault(Op op, const char* path);

    std::vector<Fault> mFaults;
    std::map<std::string, std::function<void()>> mBeforeOpen;
    std::map<int, std::string> mOpenNames;  // descriptor -> name it was opened under, for reads
    bool mHideTypes = false;
    int mCalls[4] = {};
};

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H
