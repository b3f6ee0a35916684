// Resolving a path beneath the log root as one walk, with the reads of what it ends on built on
// top: every folder on the way is opened from the one before it, the root's descriptor first,
// never through a link and never into another mount, so that containment is written here only.
// The same walk also looks a path up as the kernel would, for a file system that stands in for
// it. Nothing here logs: a caller tells a refusal from the result.
#ifndef BANDREC_FS_RESOLVE_BENEATH_H
#define BANDREC_FS_RESOLVE_BENEATH_H

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.h"
#include "fs/unique_fd.h"

namespace bandrec {

// An open folder of a walk, and what it was when opened.
struct OpenedFolder {
    std::string name;  // one component; the root's path for the root
    unique_fd fd;
    DeviceNumber dev{};
    InodeNumber ino{};
};

// The open folders from the log root (first) down to the last walk's end, kept for the next walk
// in the same folder.
using FolderChain = std::vector<OpenedFolder>;

// Opens the log root `root` as a run takes it: a link at the root itself is followed (the path is
// the caller's) and the root may be a mount point. Answers 0 or the failed call's -errno.
int openRootFolder(FileSystem& fileSystem, const std::string& root, OpenedFolder* folder);

// Opens the folder `name` in the open folder `parentFd`, which lies on `parentDev`, never
// through a link, and reads the status of what was opened, so that a folder mounted there since
// it was listed is seen too. Answers 0; -EXDEV for the root of another mount; or the failed
// call's -errno, `statusFailed` (when given) telling whether the folder was opened and only its
// status could not be read.
int openSubfolder(FileSystem& fileSystem, int parentFd, DeviceNumber parentDev, const char* name,
                  OpenedFolder* folder, bool* statusFailed = nullptr);

// What a walk beneath the root ended on: the folder that holds the last component, its name and,
// once statBeneath has read it, its own status (never followed).
struct Beneath {
    enum Result { kFound, kMissing, kRefused, kFailed } result = kMissing;
    int parent = -1;           // owned by the chain; valid until its next walk
    DeviceNumber parentDev{};  // the parent's device
    std::string name;
    struct stat st = {};  // the entry itself, not followed; valid when kFound
    int error = 0;        // errno when kFailed; also when kMissing, for a walk as the kernel's
};

// How a walk takes the folders on its way.
struct WalkRules {
    // Beneath the root (false), a folder is never entered through a link nor into another mount.
    // As the kernel's own lookup (true), links are followed and mounts crossed, each folder
    // opened for the path only: how a file system that stands in for the kernel looks up a path
    // it is given. Every failure then carries the errno the kernel would give.
    bool asTheKernel = false;
    // A name that the walk takes for missing in the folder it is met in, when set.
    const std::function<bool(int folderFd, const std::string& name)>* missing = nullptr;
};

// The one walk: opens every folder of `components`, the path below the first folder of `chain`,
// but the last, each from the one before it, and answers the folder that holds the last
// component (kFound, its status not read). The folders of the chain that lead there too and are
// still in place are kept; the rest are closed and the way opened anew. A link or a mount point
// on the way is kRefused; a plain file on the way or a missing folder is kMissing; any other
// failure kFailed with its errno. `components` is never empty.
Beneath walkBeneath(FileSystem& fileSystem, FolderChain* chain,
                    const std::vector<std::string_view>& components, const WalkRules& rules = {});

// The verbs on the walk.

// The walk beneath the root, and the status of the last component, never followed: a missing
// entry is kMissing, a mount point kRefused.
Beneath statBeneath(FileSystem& fileSystem, FolderChain* chain,
                    const std::vector<std::string_view>& components);

// Opens the folder that `found` (kFound) names for reading. A link there is kRefused, as is a
// folder mounted there or swapped for a link since its status was read; an entry that is not a
// folder is kMissing.
Beneath::Result openFolderBeneath(FileSystem& fileSystem, const Beneath& found, unique_fd* folder);

// Removes the entry that `found` (kFound) names: a folder must be empty. Answers 0 or -errno.
int removeBeneath(FileSystem& fileSystem, const Beneath& found);

}  // namespace bandrec

#endif  // BANDREC_FS_RESOLVE_BENEATH_H
