// What a dry run's measurement saw of each folder's entries, kept compact, so that the removals
// that follow ask the disk again only for what changed. An entry is answered from here only once
// a listing of its folder begun after the measurement has shown it still there as the same file
// (the same name and inode number); anything else is asked of the disk. A file changed in place
// since it was measured (the same inode, another size) is answered with its measured status.
#ifndef BANDREC_FS_MEASURED_ENTRIES_H
#define BANDREC_FS_MEASURED_ENTRIES_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/stat_numbers.h"

namespace bandrec {

using FolderIdentity = std::pair<DeviceNumber, InodeNumber>;

class MeasuredEntries {
  public:
    // The most entries noted, 24 bytes each: a dry run in a service's process keeps at most
    // some 24 MB however large the root; what is not noted is asked of the disk.
    static constexpr size_t kMaxNotedEntries = size_t{1} << 20;

    // One folder's entries, by the hash of their names.
    class Folder {
      public:
        struct Entry {
            uint64_t nameHash;
            uint32_t ino;         // inode numbers and sizes past 32 bits are not kept
            uint32_t size;        // st_size
            uint32_t generation;  // the last listing that showed it as measured; kStale when one
                                  // showed another file under its name
            uint16_t mode;        // st_mode
            bool hidden;          // removed by the dry run
        };
        static constexpr uint32_t kStale = UINT32_MAX;

        std::vector<Entry> entries;  // sorted by nameHash once the measurement ends
        uint32_t generation = 0;     // the last listing begun
        uint32_t ownGeneration = 0;  // the last listing the dry run began itself
        bool nextOwn = false;

        Entry* entry(uint64_t nameHash);
    };

    // Notes the status `st` of entry `name` of folder `folder` while the measurement lasts:
    // a file or a folder on the folder's own device whose numbers fit a compact record.
    void note(const FolderIdentity& folder, std::string_view name, const struct stat& st,
              bool mountRoot);
    // Whether statuses are still noted.
    bool measuring() const { return mMeasuring; }
    // Ends the measurement: what was noted is what is known.
    void endMeasurement();

    // A listing of `folder` begins: answers the folder's entries (nullptr when none are known)
    // and sets `*generation` to the listing's own number.
    Folder* listingBegins(const FolderIdentity& folder, uint32_t* generation);
    // The listing numbered `generation` of `folder` shows entry `name` with inode number `ino`.
    // Answers whether the entry is one known here and marked removed, which the listing skips.
    static bool listed(Folder* folder, uint32_t generation, std::string_view name, uint64_t ino);

    enum class Answer {
        kKnown,        // `st` is the entry's status
        kUnconfirmed,  // known, but no listing since the measurement showed it as the same file
        kUnknown,      // not known: ask the disk
    };
    // The status of entry `name` of `folder`, as measured.
    Answer find(const FolderIdentity& folder, std::string_view name, struct stat* st) const;
    // Whether the last listing of `folder` was the dry run's own (see nextListingOwn).
    bool lastListingOwn(const FolderIdentity& folder) const;
    // Marks the listing begun next for `folder` as the dry run's own.
    void nextListingOwn(const FolderIdentity& folder);

    // Marks entry `name` of `folder` removed; false when it is not known here.
    bool hide(const FolderIdentity& folder, std::string_view name);
    // Whether entry `name` of `folder` is known here and was marked removed.
    bool hidden(const FolderIdentity& folder, std::string_view name) const;

  private:
    // Once the measurement has ended: the folder's entries, or nullptr; the entry named so, or
    // nullptr.
    Folder* folderOf(const FolderIdentity& folder) const;
    Folder::Entry* entryOf(Folder* folder, std::string_view name) const;

    std::map<FolderIdentity, Folder> mFolders;
    size_t mNoted = 0;
    bool mMeasuring = true;
    // The folders and the entry asked about last: a removal asks about its folder and the one
    // above it, and about its entry several times over.
    mutable std::pair<FolderIdentity, Folder*> mRecentFolders[2] = {};
    mutable struct {
        Folder* folder = nullptr;
        uint64_t hash = 0;
        Folder::Entry* entry = nullptr;
    } mRecentEntry;
    // The folder noted last: the measurement notes a folder's entries one after another.
    FolderIdentity mLastNoted{};
    Folder* mLastFolder = nullptr;
};

}  // namespace bandrec

#endif  // BANDREC_FS_MEASURED_ENTRIES_H
