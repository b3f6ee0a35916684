// The run's resolver beneath its log root: the walk of fs/resolve_beneath.h from the root the run
// opened once, its folders kept from one target to the next, and every refusal it meets logged.
#ifndef BANDREC_FS_OPEN_FOLDER_CHAIN_H
#define BANDREC_FS_OPEN_FOLDER_CHAIN_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "fs/file_system.h"
#include "fs/resolve_beneath.h"
#include "fs/unique_fd.h"
#include "platform/repeated_records.h"

namespace bandrec {

class OpenFolderChain {
  public:
    // A removal target: its parent directory's descriptor and its own name in there.
    using Target = Beneath;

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
    // The walk of `path` beneath `root`, its refusal not yet logged.
    Target walk(const std::string& root, const std::string& path);
    // Logs a refusal of `path`, and answers `result` as it is.
    Target::Result told(const std::string& path, Target::Result result);

    FileSystem& mFileSystem;
    // The root opened last, and what opening it gave: a root is opened once, even when that
    // failed, so that a path pointed elsewhere meanwhile is never taken for it.
    std::string mRootPath;
    bool mRootTried = false;
    int mRootError = 0;
    // The root and the last target's folders, kept open for the removals that follow in the same
    // folder.
    FolderChain mOpenFolders;
    RepeatedRecords mRefusals;       // the run's refusals
    bool mRefusalsReported = false;  // reportRefusals() has logged them
};

}  // namespace bandrec

#endif  // BANDREC_FS_OPEN_FOLDER_CHAIN_H
