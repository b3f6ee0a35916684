// What a dry run's measurement listed of each folder, kept compact, so that the dry run's later
// listings and statuses of that folder are answered from memory instead of the disk for as long
// as the folder stands as it was listed.
//
// A folder is known to stand as it was while its modification and change times are those it had
// when it was listed: adding, removing or renaming an entry sets both. A folder is kept only when
// it was last modified long enough before the dry run began that a change made after it was
// listed can never carry the same modification time: longer than the file system's time stamps
// are coarse, and than the kernel's clock for them lags. A time stamp with a fraction of a second
// comes from a file system that keeps fine ones (nanoseconds, or exFAT's ten milliseconds):
// kFineSettleMillis suffices; one without may come from one that keeps whole seconds or FAT's
// two: kCoarseSettleMillis. A file changed in place (the same inode, another size) leaves its
// folder's times alone: it is answered with its measured status.
#ifndef BANDREC_FS_KEPT_LISTINGS_H
#define BANDREC_FS_KEPT_LISTINGS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <time.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/file_system.h"
#include "fs/stat_numbers.h"

namespace bandrec {

using FolderIdentity = std::pair<DeviceNumber, InodeNumber>;

// The time stamps that tell whether a folder's entries changed.
struct FolderStamp {
    struct timespec modified {};
    struct timespec changed {};

    static FolderStamp of(const struct stat& st) { return {st.st_mtim, st.st_ctim}; }
    bool operator==(const FolderStamp& o) const;
    // Whether the folder has stood unchanged long enough at `now` to be kept.
    bool settledAt(const struct timespec& now) const;
};

class KeptListing {
  public:
    struct Entry {
        uint32_t nameAt;  // in mNames: its length in one byte, then the name and a NUL
        uint32_t ino;     // st_ino, with kHasStatus; d_ino otherwise (0 when it did not fit)
        uint32_t size;    // st_size, with kHasStatus
        uint16_t mode;    // st_mode, with kHasStatus
        uint8_t type;     // d_type
        uint8_t flags;
    };
    static constexpr uint8_t kHasStatus = 1;  // the measurement read its status
    static constexpr uint8_t kHidden = 2;     // removed by the dry run

    KeptListing(const FolderIdentity& identity, const FolderStamp& stamp)
        : mIdentity(identity), mStamp(stamp) {}

    const FolderIdentity& identity() const { return mIdentity; }
    const FolderStamp& stamp() const { return mStamp; }

    // Room for `entries` entries whose names take `nameBytes`: the folders of one log root are
    // much alike, so the listing kept last tells how much the next one needs.
    void reserve(size_t entries, size_t nameBytes);
    size_t nameBytes() const { return mNames.size(); }
    // While the listing is read: each entry as it comes, then the status of the last one.
    void add(const DirEntry& entry);
    void addStatus(std::string_view name, const struct stat& st, bool mountRoot);
    // The listing was read to its end: entries can be found by name from now on.
    void finish();
    // False when an entry could not be kept: the listing is then not kept at all.
    bool complete() const { return mComplete; }
    // The bytes it holds.
    size_t bytes() const;

    size_t size() const { return mEntries.size(); }
    const Entry& at(size_t i) const { return mEntries[i]; }
    // The entry at `i` as a listing hands it out.
    DirEntry entryAt(size_t i) const;
    std::string_view nameOf(const Entry& e) const {
        return std::string_view(mNames.data() + e.nameAt + 1,
                                static_cast<unsigned char>(mNames[e.nameAt]));
    }
    // The entry named `name`, or nullptr; only once finished.
    Entry* find(std::string_view name);
    // The status the measurement read of `e` (which has kHasStatus).
    void statusOf(const Entry& e, struct stat* st) const;
    // Whether every entry but "." and ".." is hidden.
    bool allHidden() const;

    // Compared with the disk since the measurement ended.
    bool checked = false;

  private:
    FolderIdentity mIdentity;
    FolderStamp mStamp;
    bool mComplete = true;
    static uint32_t hashOf(std::string_view name);

    std::string mNames;
    std::vector<Entry> mEntries;  // in listing order
    // The entries by name: a hash table of their indices plus one (0 for a free slot), as a
    // folder of fewer than 65535 entries has them, or else the indices sorted by name.
    std::vector<uint16_t> mSlots;
    std::vector<uint32_t> mByName;
    // The entry found last: a removal asks about its entry several times over.
    struct {
        const char* name = nullptr;
        size_t size = 0;
        Entry* entry = nullptr;
    } mRecent;
};

// The listings kept so far, by their folder's identity, within a fixed number of bytes.
class KeptListings {
  public:
    // A dry run lives in a service's process: it keeps at most this much, however large the
    // root; the folders past it are read from the disk.
    static constexpr size_t kMaxKeptBytes = size_t{24} << 20;
    // How long a folder must have stood unchanged before the dry run began to be kept.
    static constexpr int64_t kFineSettleMillis = 100;
    static constexpr int64_t kCoarseSettleMillis = 3000;

    // Keeps `listing` (finished) unless it would pass the bound, which also ends keeping.
    void keep(std::shared_ptr<KeptListing> listing);
    // Whether `listing`, while it is read, still fits beside what is kept; when not, nothing
    // more is kept.
    bool fits(const KeptListing& listing);
    // Whether more may be kept.
    bool full() const { return mFull; }
    // The listing kept of `folder`, or nullptr.
    KeptListing* find(const FolderIdentity& folder) const;
    std::shared_ptr<KeptListing> share(const FolderIdentity& folder) const;
    // Forgets the listing of `folder`.
    void drop(const FolderIdentity& folder);
    size_t bytes() const { return mBytes; }

  private:
    std::map<FolderIdentity, std::shared_ptr<KeptListing>> mListings;
    size_t mBytes = 0;
    bool mFull = false;
    // The folders asked about last: a removal asks about its folder and the one above it, one
    // after the other.
    mutable std::pair<FolderIdentity, KeptListing*> mRecent[2] = {};
};

}  // namespace bandrec

#endif  // BANDREC_FS_KEPT_LISTINGS_H
