// Resolving removal targets beneath the log root without following any link, through a chain of
// open folders kept from one target to the next.
#ifndef BANDREC_FS_OPEN_FOLDER_CHAIN_H
#define BANDREC_FS_OPEN_FOLDER_CHAIN_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "fs/file_system.h"
#include "fs/unique_fd.h"
#include "platform/repeated_records.h"

namespace bandrec {

class OpenFolderChain {
  public:
    // A removal target: its parent directory's descriptor and its own name in there.
    struct Target {
        enum Result { kFound, kMissing, kRefused, kFailed } result = kMissing;
        int parent = -1;           // owned by the chain; valid until its next resolve()
        DeviceNumber parentDev{};  // the parent's device
        std::string name;
        struct stat st = {};  // the entry itself, not followed; valid when kFound
        int error = 0;        // errno when kFailed
    };

    explicit OpenFolderChain(FileSystem& fileSystem) : mFileSystem(fileSystem) {}

    // Opens the log root `root` for the run, once: a link at the root itself is followed (the
    // path is the caller's), nothing beneath it ever is. Everything the chain resolves later is
    // reached from this descriptor, even if the path is pointed elsewhere meanwhile. Returns 0,
    // at once when the root is already open, or the failed call's -errno.
    int openRoot(const std::string& root);
    // Whether openRoot was called for `root`, whatever it gave.
    bool rootTried(const std::string& root) const { return mRootTried && mRootPath == root; }
    // The root's descriptor, or -1 before openRoot succeeded.
    int rootFd() const { return mOpenFolders.empty() ? -1 : mOpenFolders.front().fd.get(); }
    // The root's device and inode, valid once rootFd() is.
    DeviceNumber rootDev() const { return mOpenFolders.front().dev; }
    InodeNumber rootIno() const { return mOpenFolders.front().ino; }

    // Resolves `path` for removal beneath `root`, the log root as the run was given it, opening
    // the root first when it is not open yet. Refusals (a path outside the root, a link or a
    // mount point on the way, a folder that is a mount point) are logged here; everything else
    // is the caller's.
    Target resolve(const std::string& root, const std::string& path);

    // Opens the folder `path` beneath `root` for reading, exactly as a removal target is
    // resolved, and refuses it when the folder itself is a link. kFound sets `folder`; kMissing
    // also stands for an entry that is not a folder. Refusals are logged, once, here.
    Target::Result openFolder(const std::string& root, const std::string& path, unique_fd* folder);

    // Logs that `path` is refused as outside the root, as every refusal of the run is: the first
    // kMaxRepeatedRecords get a record each, the rest are counted for reportRefusals().
    void refuse(const std::string& path);
    // At the run's end: logs, once, how many refusals had no record of their own, if any did.
    void reportRefusals();

  private:
    // One folder of the chain from the log root to the last target's parent.
    struct OpenFolder {
        std::string name;  // the log root's path at level 0, a single component below
        unique_fd fd;
        DeviceNumber dev;
        InodeNumber ino;
    };

    // Opens `name` beneath the last of mOpenFolders (the log root when there is none) and appends
    // it. Returns 0, -EXDEV for a mount point beneath the root, or the failed call's -errno.
    int openChainFolder(const std::string& name);
    // True when the folder at `level` of mOpenFolders is still the entry it was opened as.
    bool folderInPlace(size_t level);

    FileSystem& mFileSystem;
    // The root opened last, and what opening it gave: a root is opened once, even when that
    // failed, so that a path pointed elsewhere meanwhile is never taken for it.
    std::string mRootPath;
    bool mRootTried = false;
    int mRootError = 0;
    // The root and the last target's folders, kept open for the removals that follow in the same
    // folder.
    std::vector<OpenFolder> mOpenFolders;
    RepeatedRecords mRefusals;       // the run's refusals
    bool mRefusalsReported = false;  // reportRefusals() has logged them
};

}  // namespace bandrec

#endif  // BANDREC_FS_OPEN_FOLDER_CHAIN_H
