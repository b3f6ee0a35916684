/*
 * Holds folder listings in memory in compact form, so that names and statuses can be looked up
 * without the disk. A listing grows by add, takes the status of its newest entry through
 * addStatus, and is indexed by finish, after which find can search it. KeptListings stores
 * listings by folder identity within one byte budget and takes no more once that would be
 * exceeded. FolderStamp compares a folder's times and tells whether its last modification lies far
 * enough back.
 */
#include "fs/kept_listings.h"

#include <algorithm>

namespace bandrec {
namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool earlier(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

bool FolderStamp::operator==(const FolderStamp& o) const {
    return sameTime(modified, o.modified) && sameTime(changed, o.changed);
}

bool FolderStamp::settledAt(const struct timespec& now) const {
    // A time stamp without nanoseconds may come from a file system that stores whole seconds,
    // where a second change within the same second leaves the stamp as it was, so it gets its own
    // settling time.
    const int64_t millis = modified.tv_nsec != 0 ? KeptListings::kFineSettleMillis
                                                 : KeptListings::kCoarseSettleMillis;
    struct timespec settled = modified;
    settled.tv_sec += static_cast<time_t>(millis / 1000);
    settled.tv_nsec += static_cast<long>(millis % 1000) * 1000000L;
    // Both parts are below one second, so a single carry is enough: 0.7 s plus 0.5 s gives 1.2 s,
    // one second more and 200000000 ns.
    if (settled.tv_nsec >= 1000000000L) {
        settled.tv_nsec -= 1000000000L;
        ++settled.tv_sec;
    }
    return earlier(settled, now);
}

uint32_t KeptListing::hashOf(std::string_view name) {
    // FNV-1a: names are short, and a listing is hashed once.
    uint32_t hash = 2166136261u;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// Each name is packed as a length byte, its characters and a NUL: "ab" at offset 0 takes four
// bytes, and the next entry starts at 4.
void KeptListing::add(const DirEntry& entry) {
    const auto at = static_cast<uint32_t>(mNames.size());
    // A name is at most NAME_MAX (255) bytes; a longer one is never kept.
    if (entry.name.size() > UINT8_MAX) {
        mComplete = false;
        return;
    }
    mNames.push_back(static_cast<char>(entry.name.size()));
    mNames.append(entry.name);
    mNames.push_back('\0');
    // An inode number too wide for 32 bits becomes 0, which DirEntry defines as none given;
    // cutting it off would name another inode.
    const uint32_t ino = entry.ino <= UINT32_MAX ? static_cast<uint32_t>(entry.ino) : 0;
    mEntries.push_back({at, ino, 0, 0, entry.type, 0});
}

// A status that is refused leaves kHasStatus unset, and the entry itself stays listed.
void KeptListing::addStatus(std::string_view name, const struct stat& st, bool mountRoot) {
    // The measurement reads the status of the entry it listed last.
    if (mEntries.empty() || nameOf(mEntries.back()) != name) return;
    // A mount point, or an entry of another device, is always asked of the disk; so is one whose
    // numbers would not fit.
    if (mountRoot || deviceOf(st) != mIdentity.first || st.st_ino == 0 || st.st_ino > UINT32_MAX ||
        st.st_size < 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX || st.st_mode > 0xFFFF) {
        return;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
    Entry& e = mEntries.back();
    e.ino = static_cast<uint32_t>(st.st_ino);
    e.size = static_cast<uint32_t>(st.st_size);
    e.mode = static_cast<uint16_t>(st.st_mode);
    e.flags |= kHasStatus;
}

void KeptListing::reserve(size_t entries, size_t nameBytes) {
    mEntries.reserve(entries);
    mNames.reserve(nameBytes);
}

void KeptListing::finish() {
    // Little room left over is cheaper than copying it away.
    if (mNames.capacity() > mNames.size() + mNames.size() / 8) mNames.shrink_to_fit();
    if (mEntries.capacity() > mEntries.size() + mEntries.size() / 8) mEntries.shrink_to_fit();
    const size_t n = mEntries.size();
    // A slot holds the entry's position plus one in 16 bits, with 0 for empty, so 65534 entries
    // are the most it can number. Ten entries need at least 15 slots and get 16, a power of two so
    // that a mask can wrap the probe.
    if (n < UINT16_MAX) {
        // At most two thirds full: a lookup meets about two slots.
        size_t slots = 4;
        while (slots < n + n / 2) slots *= 2;
        mSlots.assign(slots, 0);
        for (size_t i = 0; i < n; ++i) {
            size_t at = hashOf(nameOf(mEntries[i])) & (slots - 1);
            while (mSlots[at] != 0) at = (at + 1) & (slots - 1);
            mSlots[at] = static_cast<uint16_t>(i + 1);
        }
        return;
    }
    // Larger listings get positions sorted by name instead, which find searches by halves.
    mByName.resize(n);
    for (size_t i = 0; i < n; ++i) mByName[i] = static_cast<uint32_t>(i);
    std::sort(mByName.begin(), mByName.end(),
              [this](uint32_t a, uint32_t b) { return nameOf(mEntries[a]) < nameOf(mEntries[b]); });
}

// Counts capacity, not size. KeptListings adds this figure in keep and subtracts it in drop, so a
// listing must not change its capacity while it is kept.
size_t KeptListing::bytes() const {
    return sizeof(*this) + mNames.capacity() + mEntries.capacity() * sizeof(Entry) +
           mSlots.capacity() * sizeof(uint16_t) + mByName.capacity() * sizeof(uint32_t);
}

DirEntry KeptListing::entryAt(size_t i) const {
    const Entry& e = mEntries[i];
    DirEntry entry;
    entry.name = nameOf(e);
    entry.type = e.type;
    entry.ino = e.ino;
    return entry;
}

KeptListing::Entry* KeptListing::find(std::string_view name) {
    if (mRecent.entry != nullptr && name == std::string_view(mRecent.name, mRecent.size)) {
        return mRecent.entry;
    }
    Entry* found = nullptr;
    if (!mSlots.empty()) {
        const size_t mask = mSlots.size() - 1;
        // The probe ends at an empty slot, and finish always leaves one.
        for (size_t at = hashOf(name) & mask; mSlots[at] != 0; at = (at + 1) & mask) {
            Entry& e = mEntries[mSlots[at] - 1u];
            if (nameOf(e) == name) {
                found = &e;
                break;
            }
        }
    } else {
        auto at = std::lower_bound(
                mByName.begin(), mByName.end(), name,
                [this](uint32_t i, std::string_view n) { return nameOf(mEntries[i]) < n; });
        if (at != mByName.end() && nameOf(mEntries[*at]) == name) found = &mEntries[*at];
    }
    if (found == nullptr) return nullptr;
    // The remembered name points into the listing's own storage, because the caller's may not
    // outlive the call.
    const std::string_view kept = nameOf(*found);
    mRecent = {kept.data(), kept.size(), found};
    return found;
}

// Only meaningful for an entry with kHasStatus. The device is the folder's own, since addStatus
// refuses others; the link count is a fixed 1, and times stay zero.
void KeptListing::statusOf(const Entry& e, struct stat* st) const {
    *st = {};
    st->st_dev = static_cast<decltype(st->st_dev)>(mIdentity.first);
    st->st_ino = e.ino;
    st->st_mode = e.mode;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(e.size);
}

// True for an empty listing too; the two dot entries never count.
bool KeptListing::allHidden() const {
    for (const Entry& e : mEntries) {
        if ((e.flags & kHidden) != 0) continue;
        const std::string_view name = nameOf(e);
        if (name != "." && name != "..") return false;
    }
    return true;
}

void KeptListings::keep(std::shared_ptr<KeptListing> listing) {
    if (mFull) return;
    const size_t bytes = listing->bytes();
    if (mBytes + bytes > kMaxKeptBytes) {
        mFull = true;
        return;
    }
    mBytes += bytes;
    const FolderIdentity identity = listing->identity();
    auto& slot = mListings[identity];
    // The replaced listing's bytes are taken off before the assignment below lets go of it.
    if (slot != nullptr) mBytes -= slot->bytes();
    slot = std::move(listing);
    // The recent entries are raw pointers and could outlive a replaced listing.
    mRecent[0] = mRecent[1] = {};
}

// A refusal is final: it sets mFull, which drop does not clear even though it frees bytes.
bool KeptListings::fits(const KeptListing& listing) {
    // Its index, built once it is read, takes some four bytes an entry more.
    if (!mFull && mBytes + listing.bytes() + 4 * listing.size() <= kMaxKeptBytes) return true;
    mFull = true;
    return false;
}

// The pointer is borrowed and holds only until the listing is dropped or replaced; share gives a
// caller ownership that outlasts both.
KeptListing* KeptListings::find(const FolderIdentity& folder) const {
    for (const auto& recent : mRecent) {
        if (recent.second != nullptr && recent.first == folder) return recent.second;
    }
    auto found = mListings.find(folder);
    if (found == mListings.end()) return nullptr;
    mRecent[1] = mRecent[0];
    mRecent[0] = {folder, found->second.get()};
    return found->second.get();
}

std::shared_ptr<KeptListing> KeptListings::share(const FolderIdentity& folder) const {
    auto found = mListings.find(folder);
    return found == mListings.end() ? nullptr : found->second;
}

void KeptListings::drop(const FolderIdentity& folder) {
    auto found = mListings.find(folder);
    if (found == mListings.end()) return;
    mBytes -= found->second->bytes();
    mListings.erase(found);
    mRecent[0] = mRecent[1] = {};
}

}  // namespace bandrec
