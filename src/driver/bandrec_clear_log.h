// The recycler: all state and every operation of one recycle run.
#ifndef BANDREC_DRIVER_BANDREC_CLEAR_LOG_H
#define BANDREC_DRIVER_BANDREC_CLEAR_LOG_H

#include <stdint.h>
#include <sys/stat.h>

#include <exception>
#include <string>
#include <vector>

#include "bandrecrecycle/bandrecrecycle.h"
#include "fs/file_system.h"
#include "fs/open_folder_chain.h"
#include "fs/path_list.h"

namespace bandrec {

// The refusals of a run beyond those every run makes (a null, empty or too long root, the file
// system's root).
enum class Refusals {
    kClassic,  // recyleLogPath's: the root and the size are taken as they come
    kSafe,     // bandrec::recycle's: also a negative size, a root that does not open as a folder,
               // and one its top index spells otherwise (unless the options accept it)
};

// What a caller gives one run and learns from it. It lives outside the recycler, so that what a
// run counted survives a run that an exception ended.
struct RunControl {
    RecycleOptions options;
    Refusals refusals = Refusals::kClassic;
    RecycleResult result = {};  // the status is the entry's; the recycler counts the rest
    bool stopped = false;       // the caller's stop was seen: the run ends as on enough
    bool budgetMet = false;     // the last deleted-size check's answer
    int pass = 0;               // the pass under way, 1 to 5, for the removals it reports
    bool rootRefused = false;   // the root was refused: the file system's root, or as refusals say
    bool rootBusy = false;      // another process held the root's lock, and the run would not wait
    // What the caller's observer threw: the run ends as on a stop, then reports it as it reports
    // a failure of its own.
    std::exception_ptr observerFailure;
};

class bandrec_clear_log {
  public:
    // A recycler reaches the disk only through `fileSystem`, the real one unless a test or a dry
    // run says otherwise, and reports to `control`, a control of its own when none is given.
    explicit bandrec_clear_log(FileSystem& fileSystem = posixFileSystem(),
                               RunControl* control = nullptr);
    virtual ~bandrec_clear_log();

    bandrec_clear_log(const bandrec_clear_log&) = delete;
    bandrec_clear_log& operator=(const bandrec_clear_log&) = delete;

    // Driver: the size gate, then the recycle passes.
    void clearLogFolder(const char* path, int recycleSize);
    // The root beneath which this run may read and remove; clearLogFolder sets it to its path.
    // Opened once, when first needed, and reached through that descriptor from then on.
    void setLogRoot(const char* path) { mLogRoot = path; }
    // Empties the per-folder file lists, leaving the folder lists and counters alone.
    void clearArray();
    // Reads the caller's stop; true, and from then on for the whole run, once it is set.
    bool stopRequested();

    // Measurement, in tenth-M (fileSize, calculateFolderSize) and M (checkFolderSize).
    uint64_t checkFolderSize(const char* path);
    uint64_t calculateFolderSize(const char* path);
    int64_t fileSize(const char* path);

    // Index files, read by the readers of src/index/ into this run's lists. The top index is the
    // log root's, opened through the root's descriptor: `path` names it in the records. A
    // folder's index is read only when the folder opens beneath the root.
    int readTopFolderTxtFile(char* path);
    int readDumpFileFromTxtFile(const char* path);

    // Deletion policies: those of src/policy/ over this run's lists, removing through
    // deleteFileAndcheckSize.
    void removeTreeFolderInNomal();
    bool removeLogByProtectFileNum(int protectNum);
    bool checkRemoveFileOneByOne(bool isRunning);

    // Deletion primitives and the deleted-size budget.
    int findBinInFolder(const char* path);
    int removeFileAndGetSize(const char* path);
    bool deleteFileAndcheckSize(std::string path);
    // True when the run is to stop deleting: the budget is met, or the caller's stop was seen
    // after a pause. Either answer travels up the same way.
    bool checkDeleteSizeIfEnough();
    bool isFolderEmpty(const char* path);
    int clearLogs(const char* path, bool checkEnough);
    bool removeAllFileInFolder(const char* path, bool checkEnough);

    // Folder lists.
    PathList mEEFolderArray;      // folders under the root whose path contains "EE"
    PathList mNormalFolderArray;  // every other folder under the root
    PathList mTreeFolderArray;    // folders the top index names
    PathList mRunningArray;       // the running folder
    PathList mNormalContainBin;   // folders deferred because they still hold ".bin" entries
    // Per-folder file lists.
    PathList mDumpFileArray;  // every trace-file entry of the folder index read last
    PathList mPSArray;
    PathList mL1Array;
    PathList mDAKArray;
    PathList mDMDSPMLTArray;
    PathList mMD2GMLTArray;
    PathList mMALMOASMArray;
    PathList mFDDSPMLTArray;
    PathList mASTL1Array;
    PathList mLTEExtMDArray;
    PathList mEMDArray;

    int64_t mDeletedSize = 0;    // tenth-M units removed in this run
    int32_t mNeedClearSize = 0;  // M this run must remove

  private:
    // Opens the run's root once, refuses the file system's root and takes the root's lock, or
    // only tries it when the caller would not wait. False when the run must end here.
    bool openRunRoot();
    // Takes the root's lock: at once or not at all when the caller would not wait, else as soon
    // as the other holders let go, reading the caller's stop every 50 ms meanwhile. False when
    // the run must end here.
    bool lockRunRoot();
    // Opens the folder `path` beneath the root for reading, as OpenFolderChain::openFolder does,
    // counting a refusal.
    OpenFolderChain::Target::Result openFolderBeneathRoot(const std::string& path, unique_fd* dir);
    // The folder index of `dirFd`, the open folder `path`, into the type lists.
    int readFolderIndex(int dirFd, const char* path);
    // 1 when the open folder `dirFd` (path `path`) holds an entry whose name has ".bin", else -1.
    int folderHoldsBin(int dirFd, const std::string& path);
    // The recycle passes, entered once the gate has found that the run must remove something.
    void runRecyclePasses();
    // Under Refusals::kSafe, after the gate: refuses a root the run could not open as a folder,
    // naming why when the gate's records have not. True when the run must end here.
    bool refuseUnopenedRoot();
    // Under Refusals::kSafe, once the top index is read: refuses a root that the index spells
    // otherwise, unless the options accept it. True when the run must end here.
    bool refuseOtherSpelling();
    // The check before pass `pass` (1 to 5): false when the run is to stop instead.
    bool startPass(int pass);
    // Clears one folder of a pass: defers it when `deferBin` and it still holds ".bin" entries,
    // thins it type by type, and removes it whole unless it is the running folder. True when
    // the run has removed enough.
    bool recycleFolder(const std::string& folder, bool deferBin, bool isRunning);
    // One pass over `folders`, front to back; true when the run has removed enough.
    bool runPass(const PathList& folders, bool deferBin, bool isRunning);

    // Sums the tree beneath the open directory `dir`, whose path is `path` and whose device is
    // `dev`, and lists its folders. Never follows a link below the directory itself, nor enters
    // another mount.
    uint64_t measureDirectory(unique_fd dir, const std::string& path, DeviceNumber dev);
    // Appends a folder found by the walk to the EE or the normal folder list.
    void appendFolder(const std::string& path);

    // unlinkat() of a resolved entry, as remove(3) would: a directory only when empty. Returns 0
    // or -errno.
    int unlinkEntry(int parentFd, const char* name, bool isDirectory);
    // Removes entry `name` of `parentFd` (a folder on device `parentDev`), listed as a folder
    // (with status `listed`, if known): its tree when it still opens as a folder, else the entry
    // itself, followed by a pause. A mount point is refused and stays, with no pause.
    int removeFolderEntry(int parentFd, DeviceNumber parentDev, const char* name,
                          const std::string& path, bool checkEnough, const struct stat* listed);
    // Opens entry `name` of `parentFd` (a folder on device `parentDev`), listed as a folder, as a
    // tree to remove. False when it is none: refused as a mount point, gone, or removed as a
    // single entry (followed by a pause), `*removed` telling what that freed.
    bool openRemovalTree(int parentFd, DeviceNumber parentDev, const char* name,
                         const std::string& path, const struct stat* listed, unique_fd* dir,
                         DeviceNumber* dev, int* removed);
    // Removes the tree of the open directory `dir` (entry `name` of `parentFd`, on device `dev`,
    // path `path`).
    int removeTree(int parentFd, const char* name, unique_fd dir, DeviceNumber dev,
                   const std::string& path, bool checkEnough);
    // The last step of a tree's removal: its folder, now meant to be empty; no pause follows.
    void removeEmptiedFolder(int parentFd, const char* name, const std::string& path);
    // Removes the non-directory entry `name` of `dirFd` with the given status: the file branch.
    int removeFileEntry(int dirFd, const char* name, const struct stat* st,
                        const std::string& path);
    // True when the open directory `dirFd` (path `path`) holds nothing besides "." and "..".
    bool directoryIsEmpty(int dirFd, const std::string& path);
    // The 500 ms that follow every removal attempt: at most two removals a second. The caller's
    // stop is read after it.
    void pauseAfterRemoval();
    // A file, link or folder that left the disk (or would, in a dry run): counted, and shown to
    // the caller's observer. Whatever the observer throws is kept for the run's end, which it
    // brings about: the removal is counted in full all the same.
    void noteRemoved(const std::string& path, int32_t tenthM, bool isFolder);

    FileSystem& mFileSystem;  // every file-system call of the run goes through here
    RunControl mOwnControl;   // the control of a recycler that was given none
    RunControl& mControl;     // what the caller asked of this run and what it is told back
    // The last removal target's folders, kept open for the removals that follow in the same
    // folder.
    OpenFolderChain mOpenFolders;
    std::string mLogRoot;  // the run's log root, exactly as the caller passed it
};

}  // namespace bandrec

#endif  // BANDREC_DRIVER_BANDREC_CLEAR_LOG_H
