// A file system that reads the real disk but only records removals. A recorded removal hides the
// entry from every later lookup, listing and measurement, exactly as if it were gone, so the
// recycler's own code can show what a run would remove without removing anything: the run of a
// dry run (RecycleOptions::dryRun), and the tools that read what it would remove. What the run's
// measurement lists of each folder that stands unchanged is kept (fs/kept_listings.h), so that
// the removals that follow read the disk again only for a folder that changed since: listing a
// kept folder again, or asking about one of its entries, costs one status of the folder.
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
#include "fs/kept_listings.h"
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

    // Keeps what the measurement lists of a folder (but for the root's listing, which is the
    // first) only once the files it has seen reach `recycleSizeM` M: a run whose root stays
    // within its recycle size ends at its gate, and keeping its listings would cost the gate for
    // nothing. What is not kept is read from the disk.
    void keepBeyond(int recycleSizeM) {
        mKeepFromTenthM = static_cast<int64_t>(recycleSizeM) * kTenthMPerM;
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
    // The identity of the open folder `dirFd`: false when its status cannot be read.
    bool identityOf(int dirFd, FolderIdentity* folder);

    // For the listings this file system hands out. While the measurement lasts: a listing of
    // the folder `fd` to keep as it is read, or nullptr.
    std::shared_ptr<KeptListing> beginKeeping(int fd);
    // The listing begun by beginKeeping was read to its end.
    void keepListing(std::shared_ptr<KeptListing> listing);
    // Whether the listing begun by beginKeeping may grow by one more entry.
    bool mayKeepMore(const KeptListing& listing) { return mKept.fits(listing); }
    // After the measurement: the kept listing of the folder `fd` when the folder still stands
    // as it was listed, else nullptr (and the listing is forgotten).
    std::shared_ptr<KeptListing> keptListingOf(int fd);
    // A listing of the open folder `fd` begins or ends; `keeping` is what beginKeeping gave.
    void listingOpened(int fd, KeptListing* keeping);
    void listingClosed(int fd);

  private:
    // The status of `name` in the open folder `dirFd`, not followed: -ENOENT once removed, else
    // from the folder's kept listing while the folder stands as it was listed, else from the
    // disk. `mountRoot`, when given, asks statMountAt's question.
    int statusOf(int dirFd, const char* name, struct stat* st, bool* mountRoot, int flags);
    // The kept listing of the folder `dirFd` of identity `folder`, compared with the disk once
    // since the measurement; nullptr when there is none or the folder changed.
    KeptListing* checkedListing(int dirFd, const FolderIdentity& folder);
    // Whether the open folder `dirFd` of kept listing `kept` still stands as it was listed, asked
    // of the disk now; forgets the listing when not.
    bool confirmed(KeptListing& kept, int dirFd);
    // Whether the folder of kept listing `listing`, whose status now is `st`, still stands as it
    // was listed; forgets the listing when not.
    bool standsAsListed(const KeptListing& listing, int rc, const struct stat& st);
    // Forgets the kept listing of `folder`; what it hid is kept by name.
    void forgetListing(const FolderIdentity& folder);
    // Whether the folder `name` of the open folder `parent`, of status `st`, holds nothing but
    // what was removed from it: 0, -ENOTEMPTY or -errno.
    int emptiness(int parent, const std::string& name, const struct stat& st);
    // Whether entry `name` of `folder` was removed, by its name.
    bool hiddenByName(const FolderIdentity& folder, std::string_view name) const;
    // Resolves all but the last component of `path` from `dirFd`, as the kernel would, except
    // that a removed component ends the lookup with -ENOENT. On success `parent` is the
    // directory of the last component (`dirFd` itself for a single name, else a descriptor that
    // `owned` holds), whose name goes to `last`.
    int lookup(int dirFd, const char* path, unique_fd* owned, int* parent, std::string* last);
    bool hiddenIn(int dirFd, const std::string& name);
    int openVisible(int dirFd, const char* path, int flags);
    // Remembers the identity of the folder `dirFd` whose own status `st` was read with `rc`.
    int learned(int dirFd, int rc, const struct stat& st, bool mountRoot);
    // Counts the file of status `st` as the measurement meets it.
    void counted(const struct stat& st);
    // Whether a status asked in the folder `dirFd` is the measurement's, of a listing it does not
    // keep: the disk's answer is only counted.
    bool onlyCounting(int dirFd);
    // Ends the measurement: what was kept is what is known.
    void endMeasurement();
    // What the descriptor number `fd` stands for from now on: `folder`, or no folder known.
    void remember(int fd, const FolderIdentity& folder);
    void forget(int fd);
    // The listing open on `fd`, or nullptr.
    struct OpenListing {
        int fd;
        KeptListing* keeping;  // what the measurement keeps of it, or nullptr
    };
    OpenListing* listingOn(int fd);
    // The path of `name` in the folder `dirFd` of identity (dev, ino), under the root as given.
    std::string pathOf(int dirFd, DeviceNumber dev, InodeNumber ino, const std::string& name);

    const bool mRecords;    // removals are recorded (or observed), named under mRoot
    std::string mRoot;      // the root as given
    std::string mRealRoot;  // the same, resolved, as /proc/self/fd shows descriptors
    // The names removed from each folder still there, by the folder's device and inode, but for
    // those of a kept listing, which marks its own.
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
    bool mMeasuring = true;
    KeptListings mKept;
    bool mFirstListing = true;
    struct {
        size_t entries = 0;
        size_t nameBytes = 0;
    } mLastKept;                         // the size of the listing kept last
    struct timespec mStart {};           // when the dry run began, by the clock of file time stamps
    int64_t mSeenTenthM = 0;             // the files the measurement met so far, in tenth-M
    int64_t mKeepFromTenthM = 0;         // listings are kept once mSeenTenthM reaches it
    std::vector<OpenListing> mListings;  // the listings open now
    struct {
        int fd = -1;  // the folder the measurement opened last, until its status is read
        int parentFd = -1;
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
