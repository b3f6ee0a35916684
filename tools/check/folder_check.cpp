#include "check/folder_check.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "check/index_scan.h"
#include "common/tenth_m.h"
#include "fs/beneath_root.h"
#include "fs/directory_entries.h"
#include "fs/units.h"
#include "index/folder_index_reader.h"
#include "index/index_file.h"

namespace bandrec::tools {
namespace {

using Identity = std::pair<DeviceNumber, InodeNumber>;

// A folder list in the order the passes visit it: unsigned bytes, a prefix first.
std::vector<std::string> sorted(const std::vector<std::string>& list) {
    std::vector<std::string> folders(list.begin(), list.end());
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The first of several entries of one kind, and how many there were.
struct Tally {
    int64_t count = 0;
    std::string first;
    void note(std::string_view entry) {
        if (count++ == 0) first = std::string(entry);
    }
};

// What a folder's index says, line by line, as the folder reader takes it.
struct FolderIndex {
    IndexScan scan;
    int64_t withoutMarker = 0;
    int64_t notRewritable = 0;
    // The files it names, as the reader forms their paths, held together.
    std::string text;
    std::vector<std::pair<size_t, size_t>> spans;  // each entry's start and length in text
    std::vector<std::string_view> entries() const {
        std::vector<std::string_view> views;
        views.reserve(spans.size());
        for (const auto& [at, length] : spans) views.emplace_back(text.data() + at, length);
        return views;
    }
};

// The check of one folder: its files (everything but folders, links and special files, none
// past 255 characters) from the walk's listing, each file's size read only when a finding tells
// it. A folder the walk could not open, or whose entries' status cannot be read, is read by its
// path beneath the root instead.
class FolderCheck {
  public:
    FolderCheck(CheckContext& context, const ListedFolder& folder, std::vector<Finding>* out)
        : mContext(context), mPath(folder.path), mFd(folder.fd), mDev(folder.dev), mOut(out) {
        // Without search rights the entries have no status; the walk's listing tells nothing.
        if (folder.entries != nullptr && faccessat(mFd, ".", X_OK, AT_EACCESS) == 0) {
            mListing = folder.entries;
            takeListing();
        } else {
            listByPath();
        }
        for (const File& file : mFiles) mCount += file.name != kIndexFileName;
    }

    // One folder's index: whether it is there and can be read, its lines, and its entries against
    // the files on disk.
    void checkIndex(bool running) {
        // No file of the folder is thinned by type: a finding for its files, when it holds any.
        const auto noneThinned = [&](FindingCode code, const std::string& path) {
            if (mCount == 0) return;
            const int64_t tenthM = filesTenthM();
            add(makeFinding(code, path,
                            {counted(mCount, "file", "files"), tenthMWithUnit(tenthM),
                             outOfReach(running, tenthM)},
                            mCount, tenthM));
        };
        if (mPath.size() > kMaxIndexedFolderLength) {
            noneThinned(FindingCode::kFolderPathTooLong, mPath);
            return;
        }
        const std::string index = indexFilePath(mPath);
        if (!indexExists(index)) {
            noneThinned(FindingCode::kFolderIndexMissing, index);
            return;
        }
        const FolderIndex read = readIndex(index);
        if (read.scan.notRegular || read.scan.error < 0) {
            const std::string why = read.scan.notRegular ? "not a regular file"
                                                         : std::string("cannot be read (") +
                                                                   strerror(-read.scan.error) + ")";
            const int64_t tenthM = filesTenthM();
            add(makeFinding(FindingCode::kFolderIndexUnreadable, index,
                            {why, outOfReach(running, tenthM)}, mCount, tenthM));
            return;
        }
        addLineFindings(index, read.scan, mOut);
        if (read.withoutMarker > 0) {
            add(makeFinding(FindingCode::kEntryWithoutMarker, index,
                            {counted(read.withoutMarker, "line", "lines")}, read.withoutMarker));
        }
        if (mPath.find("_EE_") != std::string::npos && read.notRewritable > 0) {
            add(makeFinding(FindingCode::kEeLineNotRewritable, index,
                            {counted(read.notRewritable, "line", "lines")}, read.notRewritable));
        }
        checkUnlisted(running, checkEntries(index, read.entries()));
    }

    // The files directly in the root that a recycle never removes.
    void checkRootFiles() {
        int64_t count = 0;
        int64_t tenthM = 0;
        for (File& file : mFiles) {
            if (file.name == kIndexFileName || sizeOf(file) == 0) continue;
            ++count;
            tenthM += sizeOf(file);
        }
        if (count > 0) {
            add(makeFinding(FindingCode::kRootFiles, mPath,
                            {counted(count, "file", "files"), tenthMWithUnit(tenthM)}, count,
                            tenthM));
        }
    }

  private:
    struct File {
        std::string_view name;  // followed by a NUL
        Identity identity;      // from the listing, or from its status
        int64_t tenthM;         // -1 until asked for
    };

    void add(Finding finding) { mOut->push_back(std::move(finding)); }

    // The folder's files by their path, each one's status read, as when no listing is at hand.
    void listByPath() {
        mListing = nullptr;
        mFiles.clear();
        mOwnedNames.clear();
        OpenedFolder opened;
        if (mContext.openFolder(mPath, &opened) < 0) {
            mFd = -1;
            return;
        }
        DirectoryEntries entries(mContext.fileSystem, std::move(opened.fd));
        DirEntry entry;
        while (entries.next(&entry)) {
            if (mPath.size() + 1 + entry.name.size() > kMaxPathLength) continue;
            struct stat st;
            if (mContext.fileSystem.statAt(entries.fd(), entry.name.data(), &st,
                                           AT_SYMLINK_NOFOLLOW) < 0 ||
                !isPlainFile(static_cast<unsigned char>(IFTODT(st.st_mode)))) {
                continue;
            }
            mOwnedNames.emplace_back(entry.name);
            mFiles.push_back(
                    {mOwnedNames.back(), {deviceOf(st), inodeOf(st)}, bytesToTenthM(st.st_size)});
        }
        mFd = -1;
    }

    void takeListing() {
        for (const ListedEntry& e : *mListing) {
            if (mPath.size() + 1 + e.name.size() > kMaxPathLength || !isPlainFile(e.type)) continue;
            mFiles.push_back({e.name, {mDev, InodeNumber{e.ino}}, -1});
        }
    }

    int64_t sizeOf(File& file) {
        if (file.tenthM < 0) {
            struct stat st;
            file.tenthM =
                    mContext.fileSystem.statAt(mFd, file.name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0
                            ? bytesToTenthM(st.st_size)
                            : 0;
        }
        return file.tenthM;
    }

    int64_t filesTenthM() {
        int64_t tenthM = 0;
        for (File& file : mFiles) {
            if (file.name != kIndexFileName) tenthM += sizeOf(file);
        }
        return tenthM;
    }

    bool indexExists(const std::string& index) {
        if (mListing == nullptr) return mContext.exists(index);
        return std::any_of(mListing->begin(), mListing->end(),
                           [](const ListedEntry& e) { return e.name == kIndexFileName; });
    }

    FolderIndex readIndex(const std::string& index) {
        int folderFd = mFd;
        if (mListing == nullptr) {
            DeviceNumber dev;
            std::string name;
            if (int rc = mContext.parentOf(index, &folderFd, &dev, &name); rc < 0) folderFd = rc;
        }
        FolderIndex read;
        std::string entry;
        read.scan = scanIndex(mContext.fileSystem, folderFd, index, [&](const LineView& line) {
            if (!line.valid || line.text.find_first_not_of('\n') == std::string_view::npos) return;
            if (!holdsFileMarker(line.text)) {
                ++read.withoutMarker;
            } else if (!folderIndexEntry(mPath, line.text, &entry)) {
                ++read.notRewritable;
            } else {
                read.spans.emplace_back(read.text.size(), entry.size());
                read.text += entry;
            }
        });
        return read;
    }

    // The name of `candidate` when it names an entry directly in this folder.
    std::string_view nameIn(std::string_view candidate) const {
        if (candidate.size() <= mPath.size() + 1 ||
            candidate.compare(0, mPath.size(), mPath) != 0 || candidate[mPath.size()] != '/') {
            return {};
        }
        const std::string_view name = candidate.substr(mPath.size() + 1);
        if (name.find('/') != std::string_view::npos || name == "." || name == "..") return {};
        return name;
    }

    // The entries against the disk: their types, where they lie and whether they exist. Answers
    // the identities of the files they name.
    std::vector<Identity> checkEntries(const std::string& index,
                                       const std::vector<std::string_view>& entries) {
        // An entry that names a file of another folder is looked up by its path: then every
        // identity is each file's own status.
        bool byListing = mListing != nullptr;
        for (std::string_view e : entries) {
            if (!byListing) break;
            byListing = !nameIn(e).empty() && !nameIn(e.substr(0, e.size() - 4)).empty();
        }
        if (!byListing && mListing != nullptr) listByPath();
        // The listing's inode numbers by name, for a search of each entry's.
        std::unordered_map<std::string_view, uint64_t> listed;
        if (byListing) {
            listed.reserve(mListing->size());
            for (const ListedEntry& e : *mListing) listed.emplace(e.name, e.ino);
        }
        const auto lookUp = [&](std::string_view path, Identity* identity) {
            if (byListing) {
                auto found = listed.find(nameIn(path));
                if (found == listed.end()) return false;
                *identity = {mDev, InodeNumber{found->second}};
                return true;
            }
            struct stat st;
            if (!mContext.statOf(std::string(path), &st)) return false;
            *identity = {deviceOf(st), inodeOf(st)};
            return true;
        };
        std::vector<Identity> identities;
        Tally missing, outside, unknown;
        for (std::string_view e : entries) {
            if (findLogType(e) < 0) unknown.note(e);
            // An entry of this folder lies beneath the root as the folder does.
            if (!byListing && !isStrictlyBeneath(mContext.root, e)) {
                outside.note(e);
                continue;
            }
            // Removed as the entry without its marker's last four characters, or else as is.
            Identity identity;
            if (lookUp(e.substr(0, e.size() - 4), &identity) || lookUp(e, &identity)) {
                identities.push_back(identity);
            } else {
                missing.note(e);
            }
        }
        const struct {
            FindingCode code;
            const Tally& tally;
        } kTallies[] = {
                {FindingCode::kUnknownLogType, unknown},
                {FindingCode::kEntryOutsideRoot, outside},
                {FindingCode::kEntryFileMissing, missing},
        };
        for (const auto& t : kTallies) {
            if (t.tally.count == 0) continue;
            add(makeFinding(t.code, index,
                            {counted(t.tally.count, "entry", "entries"), t.tally.first},
                            t.tally.count));
        }
        std::sort(identities.begin(), identities.end());
        return identities;
    }

    // The files on disk that no line of the index names.
    void checkUnlisted(bool running, const std::vector<Identity>& listed) {
        int64_t unlisted = 0;
        int64_t tenthM = 0;
        for (File& file : mFiles) {
            if (file.name == kIndexFileName ||
                std::binary_search(listed.begin(), listed.end(), file.identity)) {
                continue;
            }
            ++unlisted;
            tenthM += sizeOf(file);
        }
        if (unlisted == 0) return;
        add(makeFinding(FindingCode::kUnlistedFiles, mPath,
                        {counted(unlisted, "file", "files"), tenthMWithUnit(tenthM),
                         outOfReach(running, tenthM)},
                        unlisted, tenthM));
    }

    CheckContext& mContext;
    const std::string& mPath;
    int mFd;  // the folder, open while the walk is in it; -1 once read by its path
    DeviceNumber mDev;
    std::vector<Finding>* mOut;
    const std::vector<ListedEntry>* mListing = nullptr;
    std::vector<File> mFiles;
    std::deque<std::string> mOwnedNames;  // the names of files read by their path
    int64_t mCount = 0;                   // files but the index
};

}  // namespace

void FolderChecks::visit(const ListedFolder& folder) {
    if (folder.path == mContext.root) {
        FolderCheck(mContext, folder, &mRootFindings).checkRootFiles();
        return;
    }
    FolderCheck(mContext, folder, &mByFolder[folder.path])
            .checkIndex(folder.path == mTopIndex.running);
}

void FolderChecks::finish(const WalkedFolders& folders) {
    const std::set<std::string> named(mTopIndex.named.begin(), mTopIndex.named.end());
    const auto addChecked = [&](const std::string& folder) {
        auto found = mByFolder.find(folder);
        if (found == mByFolder.end()) return;
        for (Finding& f : found->second) mContext.add(std::move(f));
    };
    for (const std::string& folder : sorted(folders.normal)) {
        if (named.count(folder) == 0)
            mContext.add(makeFinding(FindingCode::kUnnamedFolder, folder));
        if (folder != mTopIndex.running && folders.withBin.count(folder) > 0) {
            mContext.add(makeFinding(FindingCode::kBinFolder, folder));
        }
        addChecked(folder);
    }
    for (const std::string& folder : sorted(folders.ee)) {
        mContext.add(makeFinding(FindingCode::kEeFolder, folder));
        addChecked(folder);
    }
    for (Finding& f : mRootFindings) mContext.add(std::move(f));
}

}  // namespace bandrec::tools
