#include "fs/measured_entries.h"

#include <string.h>
#include <algorithm>

namespace bandrec {
namespace {

// A name's hash, eight bytes at a time: the measurement takes one for every entry it meets.
uint64_t hashOf(std::string_view name) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = name.size() * kMultiplier;
    size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        uint64_t word;
        memcpy(&word, name.data() + at, sizeof(word));
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    uint64_t tail = 0;
    memcpy(&tail, name.data() + at, name.size() - at);
    hash = (hash ^ tail) * kMultiplier;
    return hash ^ (hash >> 32);
}

}  // namespace

MeasuredEntries::Folder::Entry* MeasuredEntries::Folder::entry(uint64_t nameHash) {
    auto at = std::lower_bound(entries.begin(), entries.end(), nameHash,
                               [](const Entry& e, uint64_t hash) { return e.nameHash < hash; });
    return at != entries.end() && at->nameHash == nameHash ? &*at : nullptr;
}

void MeasuredEntries::note(const FolderIdentity& folder, std::string_view name,
                           const struct stat& st, bool mountRoot) {
    if (!mMeasuring || mNoted == kMaxNotedEntries) return;
    // A mount point, or an entry of another device, is always asked of the disk; so is one whose
    // numbers would not fit, and one without an inode number to confirm it by.
    if (mountRoot || deviceOf(st) != folder.first || st.st_ino == 0 || st.st_ino > UINT32_MAX ||
        st.st_size < 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX || st.st_mode > 0xFFFF) {
        return;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
    if (mLastFolder == nullptr || mLastNoted != folder) {
        mLastFolder = &mFolders[folder];
        mLastNoted = folder;
        // A log folder holds many entries: room for some at once spares most regrowths.
        if (mLastFolder->entries.capacity() == 0) mLastFolder->entries.reserve(64);
    }
    mLastFolder->entries.push_back({hashOf(name), static_cast<uint32_t>(st.st_ino),
                                    static_cast<uint32_t>(st.st_size), 0,
                                    static_cast<uint16_t>(st.st_mode), false});
    ++mNoted;
}

void MeasuredEntries::endMeasurement() {
    mMeasuring = false;
    for (auto& [id, folder] : mFolders) {
        std::vector<Folder::Entry>& entries = folder.entries;
        std::sort(entries.begin(), entries.end(),
                  [](const Folder::Entry& a, const Folder::Entry& b) {
                      return a.nameHash < b.nameHash;
                  });
        // Two names of one folder with one hash: neither is answered from here.
        for (size_t i = 1; i < entries.size(); ++i) {
            if (entries[i].nameHash != entries[i - 1].nameHash) continue;
            entries[i].generation = entries[i - 1].generation = Folder::kStale;
        }
        entries.shrink_to_fit();
        // What the measurement's own listing showed confirms nothing.
        folder.generation = 1;
    }
}

MeasuredEntries::Folder* MeasuredEntries::listingBegins(const FolderIdentity& folder,
                                                        uint32_t* generation) {
    if (mMeasuring) return nullptr;
    auto found = mFolders.find(folder);
    if (found == mFolders.end()) return nullptr;
    Folder& known = found->second;
    *generation = ++known.generation;
    if (known.nextOwn) known.ownGeneration = known.generation;
    known.nextOwn = false;
    return &known;
}

bool MeasuredEntries::listed(Folder* folder, uint32_t generation, std::string_view name,
                             uint64_t ino) {
    Folder::Entry* entry = folder->entry(hashOf(name));
    if (entry == nullptr) return false;
    if (entry->hidden) return true;
    if (entry->generation == Folder::kStale) return false;
    if (ino != entry->ino) {
        entry->generation = Folder::kStale;
    } else if (generation > entry->generation) {
        entry->generation = generation;
    }
    return false;
}

MeasuredEntries::Folder* MeasuredEntries::folderOf(const FolderIdentity& folder) const {
    // A removal asks about its folder and the folder above it, one after the other.
    for (const auto& slot : mRecentFolders) {
        if (slot.second != nullptr && slot.first == folder) return slot.second;
    }
    auto found = mFolders.find(folder);
    if (found == mFolders.end()) return nullptr;
    Folder* known = const_cast<Folder*>(&found->second);
    mRecentFolders[1] = mRecentFolders[0];
    mRecentFolders[0] = {folder, known};
    return known;
}

MeasuredEntries::Folder::Entry* MeasuredEntries::entryOf(Folder* folder,
                                                         std::string_view name) const {
    // A removal asks about its entry several times over.
    const uint64_t hash = hashOf(name);
    if (mRecentEntry.folder == folder && mRecentEntry.hash == hash) return mRecentEntry.entry;
    Folder::Entry* entry = folder->entry(hash);
    mRecentEntry = {folder, hash, entry};
    return entry;
}

MeasuredEntries::Answer MeasuredEntries::find(const FolderIdentity& folder, std::string_view name,
                                              struct stat* st) const {
    if (mMeasuring) return Answer::kUnknown;
    Folder* found = folderOf(folder);
    if (found == nullptr) return Answer::kUnknown;
    const Folder& known = *found;
    const Folder::Entry* entry = entryOf(found, name);
    if (entry == nullptr || entry->generation == Folder::kStale) return Answer::kUnknown;
    if (entry->generation != known.generation) return Answer::kUnconfirmed;
    *st = {};
    st->st_dev = static_cast<decltype(st->st_dev)>(folder.first);
    st->st_ino = entry->ino;
    st->st_mode = entry->mode;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(entry->size);
    return Answer::kKnown;
}

bool MeasuredEntries::hide(const FolderIdentity& folder, std::string_view name) {
    if (mMeasuring) return false;
    Folder* found = folderOf(folder);
    if (found == nullptr) return false;
    Folder::Entry* entry = entryOf(found, name);
    // One whose hash another name shares is kept by its name instead.
    if (entry == nullptr || entry->generation == Folder::kStale) return false;
    entry->hidden = true;
    return true;
}

bool MeasuredEntries::hidden(const FolderIdentity& folder, std::string_view name) const {
    if (mMeasuring) return false;
    Folder* found = folderOf(folder);
    if (found == nullptr) return false;
    const Folder::Entry* entry = entryOf(found, name);
    return entry != nullptr && entry->hidden;
}

bool MeasuredEntries::lastListingOwn(const FolderIdentity& folder) const {
    const Folder* found = folderOf(folder);
    return found != nullptr && found->ownGeneration == found->generation;
}

void MeasuredEntries::nextListingOwn(const FolderIdentity& folder) {
    auto found = mFolders.find(folder);
    if (found != mFolders.end()) found->second.nextOwn = true;
}

}  // namespace bandrec
