#include "support/faulty_file_system.h"

#include <dirent.h>
#include <string.h>

namespace bandrec::test {
namespace {

// Trailing slashes go first, so "/a/b/" gives "b"; "/" alone gives an empty name.
std::string lastComponent(const char* path) {
    std::string text(path);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

class UntypedStream final : public DirectoryStream {
  public:
    explicit UntypedStream(std::unique_ptr<DirectoryStream> real) : mReal(std::move(real)) {}
    int fd() const override { return mReal->fd(); }
    int next(DirEntry* entry) override {
        int rc = mReal->next(entry);
        // Only a positive result has filled in an entry; zero and errors pass through unchanged.
        if (rc > 0) entry->type = DT_UNKNOWN;
        return rc;
    }

  private:
    std::unique_ptr<DirectoryStream> mReal;
};

class FailingStream final : public DirectoryStream {
  public:
    FailingStream(std::unique_ptr<DirectoryStream> real, int entries, int error)
        : mReal(std::move(real)), mLeft(entries), mError(error) {}
    int fd() const override { return mReal->fd(); }
    int next(DirEntry* entry) override {
        // With entries set to 2, two calls reach the real stream, and the third and every later
        // one return -mError.
        if (mLeft == 0) return -mError;
        --mLeft;
        return mReal->next(entry);
    }

  private:
    std::unique_ptr<DirectoryStream> mReal;
    int mLeft;
    int mError;
};

}  // namespace

void FaultyFileSystem::failOn(Op op, const std::string& name, int error) {
    mFaults.push_back({op, name, error});
}

int FaultyFileSystem::fault(Op op, const char* path) {
    std::string name = lastComponent(path);
    // The first match wins, so a second failOn for the same op and name changes nothing.
    for (const Fault& f : mFaults) {
        if (f.op == op && f.name == name) return -f.error;
    }
    return 0;
}

int FaultyFileSystem::fault(Op op, int fd) {
    // A descriptor that did not come from openAt here has no recorded name and meets no fault.
    auto it = mOpenNames.find(fd);
    return it == mOpenNames.end() ? 0 : fault(op, it->second.c_str());
}

void FaultyFileSystem::failListing(const std::string& name, int entries, int error) {
    mListingFaults[name] = {entries, error};
}

void FaultyFileSystem::beforeOpen(const std::string& name, std::function<void()> action) {
    mBeforeOpen[name] = std::move(action);
}

int FaultyFileSystem::openAt(int dirFd, const char* path, int flags) {
    ++mCalls[kOpenAt];
    auto hook = mBeforeOpen.find(lastComponent(path));
    if (hook != mBeforeOpen.end()) {
        // The action is taken out and its entry erased before it runs, so it cannot start itself
        // again by opening the same name through this object.
        std::function<void()> action = std::move(hook->second);
        mBeforeOpen.erase(hook);
        action();
    }
    if (int rc = fault(kOpenAt, path)) return rc;
    int fd = FileSystemWrapper::openAt(dirFd, path, flags);
    // Descriptor numbers are reused after a close, so a later open must overwrite the name left by
    // an earlier one.
    if (fd >= 0) mOpenNames[fd] = lastComponent(path);
    return fd;
}

int FaultyFileSystem::statAt(int dirFd, const char* path, struct stat* st, int flags) {
    ++mCalls[kStatAt];
    if (int rc = fault(kStatAt, path)) return rc;
    return FileSystemWrapper::statAt(dirFd, path, st, flags);
}

int FaultyFileSystem::statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                                  int flags) {
    // Counted and failed as kStatAt, so one planned stat fault covers both ways of asking.
    ++mCalls[kStatAt];
    if (int rc = fault(kStatAt, path)) return rc;
    return FileSystemWrapper::statMountAt(dirFd, path, st, mountRoot, flags);
}

int FaultyFileSystem::unlinkAt(int dirFd, const char* name, int flags) {
    ++mCalls[kUnlinkAt];
    if (int rc = fault(kUnlinkAt, name)) return rc;
    return FileSystemWrapper::unlinkAt(dirFd, name, flags);
}

int FaultyFileSystem::openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) {
    // The name is looked up before the call below, because moving dir gives its descriptor away.
    auto name = mOpenNames.find(dir.get());
    auto listingFault =
            name == mOpenNames.end() ? mListingFaults.end() : mListingFaults.find(name->second);
    int rc = FileSystemWrapper::openDirectory(std::move(dir), stream);
    if (rc == 0 && listingFault != mListingFaults.end()) {
        *stream = std::make_unique<FailingStream>(std::move(*stream), listingFault->second.entries,
                                                  listingFault->second.error);
    }
    // This wraps whatever stream is there by now, so a listing can both hide its types and fail
    // partway.
    if (rc == 0 && mHideTypes) *stream = std::make_unique<UntypedStream>(std::move(*stream));
    return rc;
}

void FaultyFileSystem::beforeRead(const std::string& name, std::function<void()> action) {
    mBeforeRead[name] = std::move(action);
}

ssize_t FaultyFileSystem::read(int fd, void* buffer, size_t count) {
    ++mCalls[kRead];
    auto name = mOpenNames.find(fd);
    auto hook = name == mOpenNames.end() ? mBeforeRead.end() : mBeforeRead.find(name->second);
    if (hook != mBeforeRead.end()) {
        std::function<void()> action = std::move(hook->second);
        mBeforeRead.erase(hook);
        action();
    }
    if (int rc = fault(kRead, fd)) return rc;
    return FileSystemWrapper::read(fd, buffer, count);
}

int FaultyFileSystem::lock(int fd, int operation) {
    ++mCalls[kLock];
    if (int rc = fault(kLock, fd)) return rc;
    return FileSystemWrapper::lock(fd, operation);
}

}  // namespace bandrec::test
