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
    enum Op { kOpenAt, kStatAt, kUnlinkAt, kRead, kLock, kOpCount };

    // Makes every `op` on an entry whose last path component is `name` fail with `error`; a read
    // or a lock fails when its descriptor was opened under that name.
    void failOn(Op op, const std::string& name, int error);
    // Runs `action` once, just before the first openAt of an entry whose last component is
    // `name`: lets a test change the disk at the worst moment.
    void beforeOpen(const std::string& name, std::function<void()> action);
    // Runs `action` once, just before the first read of a descriptor opened under `name`: lets
    // a test change a file between its open and its reading (it may set the next action).
    void beforeRead(const std::string& name, std::function<void()> action);
    // Makes every listing of a folder opened under `name` fail with `error` once it has given
    // `entries` entries ("." and ".." among them), as a failing disk does mid-listing.
    void failListing(const std::string& name, int entries, int error);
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
    int lock(int fd, int operation) override;

  private:
    struct Fault {
        Op op;
        std::string name;
        int error;
    };
    struct ListingFault {
        int entries;
        int error;
    };
    // -error of the first fault for `op` on `path`, or 0.
    int fault(Op op, const char* path);
    // The same for a descriptor, by the name it was opened under.
    int fault(Op op, int fd);

    std::vector<Fault> mFaults;
    std::map<std::string, std::function<void()>> mBeforeOpen;
    std::map<std::string, std::function<void()>> mBeforeRead;
    std::map<std::string, ListingFault> mListingFaults;
    std::map<int, std::string> mOpenNames;  // descriptor -> name it was opened under, for reads
    bool mHideTypes = false;
    int mCalls[kOpCount] = {};
};

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H
