// The one directory walk: the entries of an open directory, "." and ".." left out, and those
// whose path would not fit refused where the listing meets them.
#ifndef BANDREC_FS_DIRECTORY_ENTRIES_H
#define BANDREC_FS_DIRECTORY_ENTRIES_H

#include <memory>
#include <string>
#include <string_view>

#include "fs/file_system.h"
#include "fs/unique_fd.h"

namespace bandrec {

// Lists one open directory front to back. Nothing is allocated per entry: a child's path is built
// only when asked for, in a buffer the listing keeps.
class DirectoryEntries {
  public:
    // Lists `dir`, owned by the listing in all cases.
    DirectoryEntries(FileSystem& fileSystem, unique_fd dir);
    // What a listing given its path reads of its entries.
    enum class Children {
        kPaths,  // their paths: one that would not fit kMaxPathLength is logged and skipped
        kNames,  // their names only: every entry is handed out, and no path is built
    };

    // Lists `dir`, whose path is `path` (which must outlive the listing) and names a failed
    // read. With Children::kPaths, an entry whose path, `path` + "/" + name, would not fit
    // kMaxPathLength is logged at ERROR ("opendir path overflow! ...") and skipped: it is never
    // handed out under a shortened path.
    DirectoryEntries(FileSystem& fileSystem, unique_fd dir, const std::string& path,
                     Children children = Children::kPaths);

    DirectoryEntries(const DirectoryEntries&) = delete;
    DirectoryEntries& operator=(const DirectoryEntries&) = delete;

    // False when the directory could not be listed; next() then finds nothing.
    bool ok() const { return mListing != nullptr; }
    // The directory's descriptor, for operations on its entries; valid while ok().
    int fd() const { return mFd; }
    // Moves to the next entry and sets `entry`; false at the end or on a failed read, which a
    // listing given its path logs ("read folder %s failed, errno=%d"). What was listed before a
    // failed read stands.
    bool next(DirEntry* entry);
    // Whether the listing ended on a failed read.
    bool failed() const { return mFailed; }
    // The path of the entry next() set last; only for a listing given its path and
    // Children::kPaths.
    const std::string& childPath();
    // Ends the listing and closes the directory.
    void close() {
        mListing.reset();
        mFd = -1;
    }

  private:
    std::unique_ptr<DirectoryStream> mListing;
    int mFd = -1;                        // the listing's descriptor, while it is open
    const std::string* mPath = nullptr;  // the directory's path, when given
    bool mPathsBuilt = false;            // entries are handed out only when their path fits
    std::string_view mName;              // the current entry's name
    std::string mChild;                  // the current entry's path, once built
    bool mChildBuilt = false;
    bool mFailed = false;
};

}  // namespace bandrec

#endif  // BANDREC_FS_DIRECTORY_ENTRIES_H
