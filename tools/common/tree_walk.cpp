#include "common/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "common/tree_size.h"
#include "fs/directory_entries.h"
#include "fs/resolve_beneath.h"

namespace bandrec::tools {
namespace {

// The longest path the recycler forms beneath a root; an entry past it counts nothing.
constexpr size_t kLongestPath = kMaxPathLength;

int64_t ownTenthM(const struct stat& st) {
    return st.st_size / kTenthMBytes;
}

// One folder of the walk: open, its listing read whole, its subfolders still to enter.
struct OpenLevel {
    unique_fd fd;
    DeviceNumber dev;
    size_t pathLength;
    std::string path;                  // empty past kLongestPath
    std::vector<std::string> folders;  // names of the subfolders not entered yet
    bool recorded = false;             // the first level past the limit, recorded for the memo
    std::pair<DeviceNumber, InodeNumber> identity{};
};

class TreeWalk {
  public:
    TreeWalk(FileSystem& fileSystem, bool pastPathLimit,
             const std::function<void(const TreeEntry&)>& onEntry, DeepTreeMemo* memo)
        : mFileSystem(fileSystem),
          mPastPathLimit(pastPathLimit),
          mOnEntry(onEntry),
          mMemo(pastPathLimit ? memo : nullptr) {}

    int64_t run(unique_fd folder, const std::string& path) {
        struct stat st;
        bool mountRoot;
        if (mFileSystem.statMountAt(folder.get(), "", &st, &mountRoot, AT_EMPTY_PATH) < 0) {
            return 0;
        }
        std::vector<OpenLevel> levels;
        levels.push_back({std::move(folder),
                          deviceOf(st),
                          path.size(),
                          path.size() <= kLongestPath ? path : std::string(),
                          {}});
        list(&levels.back());
        while (!levels.empty()) {
            OpenLevel& level = levels.back();
            if (level.folders.empty()) {
                if (level.recorded) {
                    mMemo->entries[level.identity] = std::move(mRecord);
                    mRecording = false;
                }
                levels.pop_back();
                continue;
            }
            const std::string name = std::move(level.folders.back());
            level.folders.pop_back();
            OpenLevel child;
            if (enter(level, name, &child)) {
                list(&child);
                levels.push_back(std::move(child));
            }
        }
        return mTotal;
    }

  private:
    void report(const OpenLevel& level, std::string_view name, bool folder) {
        if (mRecording) mRecord.emplace_back(name, folder);
        if (mOnEntry) mOnEntry(TreeEntry{level.path, name, folder});
    }

    // Reads the listing of `level` whole, so that only one listing's buffer is ever held:
    // entries not entered are counted and reported, subfolders kept for later.
    void list(OpenLevel* level) {
        // A listing of its own, so that the level's descriptor stays open for its subfolders.
        int fd = mFileSystem.openAt(level->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        DirectoryEntries entries(mFileSystem, unique_fd(fd));
        DirEntry entry;
        while (entries.next(&entry)) {
            const bool counts = level->pathLength + 1 + entry.name.size() <= kLongestPath;
            if (!counts && !mPastPathLimit) continue;
            if (entry.type == DT_DIR) {
                level->folders.emplace_back(entry.name);
                continue;
            }
            // Where the listing gives no type, or the entry counts, its status tells.
            struct stat st;
            const bool known = entry.type != DT_UNKNOWN;
            if (!known || counts) {
                if (mFileSystem.statAt(entries.fd(), entry.name.data(), &st, AT_SYMLINK_NOFOLLOW) <
                    0) {
                    continue;
                }
                if (S_ISDIR(st.st_mode)) {
                    level->folders.emplace_back(entry.name);
                    continue;
                }
                if (counts) mTotal += ownTenthM(st);
            }
            report(*level, entry.name, false);
        }
    }

    // Opens the subfolder `name` of `level` as `child`; a folder that cannot be opened, that is
    // no longer a folder or that lies on another mount counts its own entry instead.
    bool enter(const OpenLevel& level, const std::string& name, OpenLevel* child) {
        const size_t length = level.pathLength + 1 + name.size();
        const bool counts = length <= kLongestPath;
        OpenedFolder folder;
        bool statusFailed = false;
        const int opened = openSubfolder(mFileSystem, level.fd.get(), level.dev, name.c_str(),
                                         &folder, &statusFailed);
        if (opened < 0) {
            // A folder that was opened but whose status could not be read counts nothing; one
            // that could not be opened, or another mount's, counts its own entry.
            struct stat st;
            if (statusFailed ||
                mFileSystem.statAt(level.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0) {
                return false;
            }
            if (counts) mTotal += ownTenthM(st);
            report(level, name, opened == -EXDEV || S_ISDIR(st.st_mode));
            return false;
        }
        const std::pair<DeviceNumber, InodeNumber> identity(folder.dev, folder.ino);
        *child = {std::move(folder.fd),
                  identity.first,
                  length,
                  counts ? level.path + "/" + name : std::string(),
                  {}};
        // The first folder past the limit: what an earlier walk found beneath it stands, else
        // what this walk finds there is kept.
        if (mMemo != nullptr && !counts && !level.path.empty()) {
            const auto known = mMemo->entries.find(identity);
            if (known != mMemo->entries.end()) {
                for (const auto& [entryName, entryFolder] : known->second) {
                    if (mOnEntry) mOnEntry(TreeEntry{std::string_view(), entryName, entryFolder});
                }
                return false;
            }
            child->recorded = true;
            child->identity = identity;
            mRecording = true;
            mRecord.clear();
        }
        return true;
    }

    FileSystem& mFileSystem;
    const bool mPastPathLimit;
    const std::function<void(const TreeEntry&)>& mOnEntry;
    DeepTreeMemo* const mMemo;
    bool mRecording = false;                            // beneath a level being recorded
    std::vector<std::pair<std::string, bool>> mRecord;  // what it holds so far
    int64_t mTotal = 0;
};

}  // namespace

int64_t walkTree(FileSystem& fileSystem, unique_fd folder, const std::string& path,
                 bool pastPathLimit, const std::function<void(const TreeEntry&)>& onEntry,
                 DeepTreeMemo* memo) {
    return TreeWalk(fileSystem, pastPathLimit, onEntry, memo).run(std::move(folder), path);
}

}  // namespace bandrec::tools
