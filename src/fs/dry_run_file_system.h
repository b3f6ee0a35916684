// A file system that reads the real disk but only records removals. A recorded removal hides the
// entry from every later lookup, listing and measurement, exactly as if it were gone, so the
// recycler's own code can show what a run would remove without removing anything: the run of a
// dry run (RecycleOptions::dryRun), and the tools that read what it would remove. What the run's
// measurement reads of each entry is kept (fs/measured_entries.h), so that its removals ask the
// disk again only for what a listing since shows changed: a removal in a folder already listed
// costs no call.
#ifndef BANDREC_FS_DRY_RUN_FILE_SYSTEM_H
#define BANDREC_FS_DRY_RUN_FILE_SYSTEM_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fs/file_system.h"
#include "fs/measured_entries.h"
#include "fs/units.h"

namespace bandrec {

struct PlannedRemoval {
    std::string path;  // as the run names it, beneath the log root it was given
    bool directory;    // a folder, removed once empty
    int64_t bytes;     // the entry's own size
};

class DryRunFileSystem : public FileSystemWrapper {
  public:
    // `root` is the log root exactly as the run is given it; removal paths are reported under it.
    explicit DryRunFileSystem(const std::string& root, FileSystem& real = posixFileSystem());
    // Hides what is removed and records nothing: for a run that names its removals itself.
    explicit DryRunFileSystem(FileSystem& real);

    // Notes what the measurement sees only once the files it has seen pass `recycleSizeM` M: a
    // run whose root stays within its recycle size ends at its gate, and a note of its entries
    // would cost the gate for nothing. Entries not noted are asked of the disk.
    void noteBeyond(int recycleSizeM) {
        mNoteAfterTenthM = static_cast<int64_t>(recycleSizeM) * kTenthMPerM;
    }

    // Every removal the run made, in order; none when they go to an observer instead.
    const std::vector<PlannedRemoval>& removals() const { return mRemovals; }
    // Hands each removal to `onRemoval` as it is made, and keeps none.
    void observeRemovals(std::function<void(const PlannedRemoval&)> onRemoval) {
        mOnRemoval = std::move(onRemoval);
    }
    // Whether anything was removed so far: false says nothing is hidden anywhere.
    bool anyHidden() const { return mAnyHidden; }

    int openAt(int dirFd, const char* path, int flags) override;
    int statAt(int dirFd, const char* path, struct stat* st, int flags) override;
    int statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                    int flags) override;
    int unlinkAt(int dirFd, const char* name, int flags) override;
    int openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) override;
    // Answers as though granted and takes no lock: a dry run removes nothing, so a real run on
    // the same root never waits for it, nor it for a real run.
    int lock(int fd, int operation) override;

    // Whether entry `name` of the directory with identity (dev, ino) was removed.
    bool isHidden(DeviceNumber dev, InodeNumber ino, std::string_view name) const;
    // The same for a name the measurement did not see.
    bool hiddenByName(const FolderIdentity& folder, std::string_view name) const;
    // The identity of the open folder `dirFd`: false when its status cannot be read.
    bool identityOf(int dirFd, FolderIdentity* folder);
    // What the measurement saw, for the listings to confirm.
    MeasuredEntries& measured() { return mMeasured; }
    // A listing of the open folder `fd` begins or ends.
    void listingOpened(int fd);
    void listingClosed(int fd);

  private:
    // The status of `name` in the open folder `dirFd`, not followed: from what the measurement
    // saw when a listing since has shown it unchanged, else from the disk (and noted while the
    // measurement lasts). `mountRoot`, when given, asks statMountAt's question.
    int statusOf(int dirFd, const char* name, struct stat* st, bool* mountRoot, int flags);
    // Lists the folder `dirFd` of identity `folder` anew, so that what the measurement saw of it
    // is confirmed or not.
    void listAgain(int dirFd, const FolderIdentity& folder);
    // Resolves all but the last component of `path` from `dirFd`, as the kernel would, except
    // that a removed component ends the lookup with -ENOENT. On success `parent` is the
    // directory of the last component (`dirFd` itself for a single name, else a descriptor that
    // `owned` holds), whose name goes to `last`.
    int lookup(int dirFd, const char* path, unique_fd* owned, int* parent, std::string* last);
    bool hiddenIn(int dirFd, const std::string& name);
    int openVisible(int dirFd, const char* path, int flags);
    // Remembers the identity of the folder `dirFd` whose own status `st` was read with `rc`.
    int learned(int dirFd, int rc, const struct stat& st, bool mountRoot);
    // Whether a status asked in the listed folder `dirFd` is the measurement's, which notes
    // nothing yet: the disk's answer is only counted.
    bool onlyCounting(int dirFd) const;
    // Counts the file of status `st` as the measurement meets it; true once entries are noted.
    bool noting(const struct stat& st);
    // What the descriptor number `fd` stands for from now on: `folder`, or no folder known.
    void remember(int fd, const FolderIdentity& folder);
    void forget(int fd);
    // Whether a listing of `fd` is open.
    bool listingOn(int fd) const;
    // The path of `name` in the folder `dirFd` of identity (dev, ino), under the root as given.
    std::string pathOf(int dirFd, DeviceNumber dev, InodeNumber ino, const std::string& name);

    const bool mRecords;    // removals are recorded (or observed), named under mRoot
    std::string mRoot;      // the root as given
    std::string mRealRoot;  // the same, resolved, as /proc/self/fd shows descriptors
    // The names removed from each folder still there, by the folder's device and inode, but for
    // those the measurement saw, which it marks itself.
    std::map<FolderIdentity, std::set<std::string, std::less<>>> mHidden;
    bool mAnyHidden = false;
    std::vector<PlannedRemoval> mRemovals;
    std::function<void(const PlannedRemoval&)> mOnRemoval;
    // The identity of each folder descriptor the run opened through this file system and whose
    // status it read, so that a removal in it costs no call to ask. Every descriptor a run
    // hands in was opened here: a number opened anew is forgotten as it is.
    std::unordered_map<int, FolderIdentity> mFolderOfFd;
    struct {
        int fd = -1;  // the descriptor asked for last, while its number keeps its folder
        FolderIdentity folder;
    } mLastFd;
    MeasuredEntries mMeasured;
    int64_t mSeenTenthM = 0;        // the files the measurement met so far, in tenth-M
    int64_t mNoteAfterTenthM = -1;  // noted once mSeenTenthM passes it
    std::vector<int> mListingFds;   // the descriptors of the listings open now
    struct {
        int fd = -1;  // the folder the measurement opened last, until its status is read
        FolderIdentity parent;
        std::string name;
    } mOpenedFrom;
    // Whether each folder's rights let a run remove its entries: 0 or -errno.
    std::map<FolderIdentity, int> mRemovalRights;
    struct {
        DeviceNumber dev{};
        InodeNumber ino{};
        std::string path;  // empty until a removal asked for it
    } mLastFolder;         // the folder of the last removal
};

}  // namespace bandrec

#endif  // BANDREC_FS_DRY_RUN_FILE_SYSTEM_H
