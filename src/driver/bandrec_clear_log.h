// The recycler: all state and every operation of one recycle run.
#ifndef BANDREC_DRIVER_BANDREC_CLEAR_LOG_H
#define BANDREC_DRIVER_BANDREC_CLEAR_LOG_H

#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bandrecrecycle/bandrecrecycle.h"
#include "driver/path_list.h"
#include "fs/file_system.h"
#include "fs/open_folder_chain.h"

namespace bandrec {

class ThinnedList;

// What a caller gives one run and learns from it. It lives outside the recycler, so that what a
// run counted survives a run that an exception ended.
struct RunControl {
    RecycleOptions options;
    RecycleResult result = {};  // the status is the entry's; the recycler counts the rest
    bool stopped = false;       // the caller's stop was seen: the run ends as on enough
    bool budgetMet = false;     // the last deleted-size check's answer
    int pass = 0;               // the pass under way, 1 to 5, for the removals it reports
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
    // The root beneath which this run may remove; clearLogFolder sets it to its path.
    void setLogRoot(const char* path) { mLogRoot = path; }
    // Empties the per-folder file lists, leaving the folder lists and counters alone.
    void clearArray();
    // Reads the caller's stop; true, and from then on for the whole run, once it is set.
    bool stopRequested();

    // Measurement, in tenth-M (fileSize, calculateFolderSize) and M (checkFolderSize).
    uint64_t checkFolderSize(const char* path);
    uint64_t calculateFolderSize(const char* path);
    int64_t fileSize(const char* path);

    // Index files.
    int readTopFolderTxtFile(char* path);
    int readDumpFileFromTxtFile(const char* path);

    // Deletion policies.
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
    // One protected-count removal over the ten lists of `sweep` (in sweep order), as
    // removeLogByProtectFileNum does; the escalation keeps one set of them for all its calls.
    bool thinLists(ThinnedList* sweep, int protectNum);
    // The recycle passes, entered once the gate has found that the run must remove something.
    void runRecyclePasses();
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
    uint64_t measureDirectory(unique_fd dir, const std::string& path, dev_t dev);
    // Appends a folder found by the walk to the EE or the normal folder list.
    void appendFolder(const std::string& path);

    // unlinkat() of a resolved entry, as remove(3) would: a directory only when empty. Returns 0
    // or -errno.
    int unlinkEntry(int parentFd, const char* name, bool isDirectory);
    // Removes entry `name` of `parentFd` (a folder on device `parentDev`), listed as a folder
    // (with status `listed`, if known): its tree when it still opens as a folder, else the entry
    // itself, followed by a pause. A mount point is refused and stays, with no pause.
    int removeFolderEntry(int parentFd, dev_t parentDev, const char* name, const std::string& path,
                          bool checkEnough, const struct stat* listed);
    // Removes the tree of the open directory `dir` (entry `name` of `parentFd`, on device `dev`,
    // path `path`).
    int removeTree(int parentFd, const char* name, unique_fd dir, dev_t dev,
                   const std::string& path, bool checkEnough);
    // Removes the non-directory entry `name` of `dirFd` with the given status: the file branch.
    int removeFileEntry(int dirFd, const char* name, const struct stat* st,
                        const std::string& path);
    // rmdir of entry `name` of `parentFd` once its tree is removed; a folder that still holds
    // something stays, unremarked.
    void removeEmptiedFolder(int parentFd, const char* name);
    // True when the open directory `dirFd` holds nothing besides "." and "..".
    bool directoryIsEmpty(int dirFd);
    // The 500 ms that follow every removal attempt: at most two removals a second. The caller's
    // stop is read after it.
    void pauseAfterRemoval();
    // A file or link that left the disk: counted, and shown to the caller's observer.
    void noteFileRemoved(const std::string& path, int32_t tenthM);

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
