#include "fs/kept_listings.h"

#include <gtest/gtest.h>

#include <string>

namespace bandrec {
namespace {

struct stat fileStatus(ino_t ino, off_t size) {
    struct stat st = {};
    st.st_dev = 7;
    st.st_ino = ino;
    st.st_mode = S_IFREG | 0644;
    st.st_size = size;
    return st;
}

// A kept listing hands its entries out in the order they were listed and finds them by name;
// only the statuses it can answer exactly are kept.
TEST(KeptListing, KeepsTheListingsOrderAndOnlyStatusesItCanAnswer) {
    KeptListing listing({DeviceNumber{7}, InodeNumber{2}}, FolderStamp{});
    const struct {
        const char* name;
        struct stat st;
        bool mountRoot;
        bool kept;
    } kEntries[] = {
            {"zeta", fileStatus(11, 5), false, true},
            {"alpha", fileStatus(12, 6), false, true},
            {"mount", fileStatus(13, 0), true, false},
            {"huge", fileStatus(14, off_t{1} << 40), false, false},
            {"elsewhere",
             [] {
                 struct stat st = fileStatus(15, 1);
                 st.st_dev = 8;
                 return st;
             }(),
             false, false},
    };
    for (const auto& e : kEntries) {
        DirEntry entry;
        entry.name = e.name;
        entry.type = DT_REG;
        entry.ino = e.st.st_ino;
        listing.add(entry);
        listing.addStatus(e.name, e.st, e.mountRoot);
    }
    // A status of another entry than the last one listed is not taken.
    listing.addStatus("zeta", fileStatus(99, 99), false);
    listing.finish();

    ASSERT_EQ(std::size(kEntries), listing.size());
    for (size_t i = 0; i < listing.size(); ++i) {
        const auto& e = kEntries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, listing.entryAt(i).name) << "in listing order";
        KeptListing::Entry* found = listing.find(e.name);
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(e.kept, (found->flags & KeptListing::kHasStatus) != 0);
        if (!e.kept) continue;
        struct stat st;
        listing.statusOf(*found, &st);
        EXPECT_EQ(e.st.st_ino, st.st_ino);
        EXPECT_EQ(e.st.st_size, st.st_size);
        EXPECT_EQ(e.st.st_mode, st.st_mode);
    }
    EXPECT_EQ(nullptr, listing.find("missing"));
    EXPECT_FALSE(listing.allHidden());
    for (size_t i = 0; i < listing.size(); ++i) {
        listing.find(kEntries[i].name)->flags |= KeptListing::kHidden;
    }
    EXPECT_TRUE(listing.allHidden());
}

// A folder is kept only once it has stood unchanged longer than its file system's time stamps
// are coarse: a time stamp with a fraction of a second tells a fine one.
TEST(FolderStamp, SettledOnlyPastTheCoarsenessOfItsTimeStamps) {
    const struct timespec now = {1000000, 500000000};
    static const struct {
        const char* name;
        struct timespec modified;
        bool settled;
    } kCases[] = {
            {"fine, 50 ms before", {1000000, 450000000}, false},
            {"fine, 150 ms before", {1000000, 350000000}, true},
            {"fine, across a second", {999999, 950000000}, true},
            {"whole seconds, 2 s before", {999998, 0}, false},
            {"whole seconds, 4 s before", {999996, 0}, true},
            {"in the future", {1000100, 1}, false},
    };
    for (const auto& c : kCases) {
        FolderStamp stamp;
        stamp.modified = c.modified;
        stamp.changed = c.modified;
        EXPECT_EQ(c.settled, stamp.settledAt(now)) << c.name;
    }
}

// A dry run lives in a service's process: what it keeps stops at a fixed number of bytes, and
// the folders past it are read from the disk, not answered wrongly.
TEST(KeptListings, KeepsAtMostItsBoundAndLeavesTheRestToTheDisk) {
    KeptListings kept;
    size_t folders = 0;
    for (uint64_t ino = 100; !kept.full(); ++ino) {
        auto listing = std::make_shared<KeptListing>(
                FolderIdentity{DeviceNumber{7}, InodeNumber{ino}}, FolderStamp{});
        for (int i = 0; i < 1000; ++i) {
            DirEntry entry;
            const std::string name = "BRLog_PS_1_" + std::to_string(i) + ".dmp";
            entry.name = name;
            entry.type = DT_REG;
            listing->add(entry);
        }
        listing->finish();
        kept.keep(std::move(listing));
        if (!kept.full()) ++folders;
        ASSERT_LE(kept.bytes(), KeptListings::kMaxKeptBytes);
    }
    EXPECT_GT(folders, 100u);
    EXPECT_NE(nullptr, kept.find({DeviceNumber{7}, InodeNumber{100}}));
    EXPECT_EQ(nullptr, kept.find({DeviceNumber{7}, InodeNumber{100 + folders}}))
            << "the folder that would pass the bound is not kept";
    kept.drop({DeviceNumber{7}, InodeNumber{100}});
    EXPECT_EQ(nullptr, kept.find({DeviceNumber{7}, InodeNumber{100}}));
}

// One folder larger than the bound stops fitting while it is read, and so does every folder
// after it, so that its listing is never held whole.
TEST(KeptListings, AFolderPastTheBoundStopsFittingAsItIsRead) {
    KeptListings kept;
    KeptListing listing({DeviceNumber{7}, InodeNumber{2}}, FolderStamp{});
    const std::string name(200, 'n');
    DirEntry entry;
    entry.name = name;
    entry.type = DT_REG;
    size_t added = 0;
    while (kept.fits(listing)) {
        listing.add(entry);
        ++added;
    }
    EXPECT_GT(added, 1000u);
    EXPECT_LE(listing.bytes(), 2 * KeptListings::kMaxKeptBytes)
            << "no more than one growth of its storage past the bound";
    EXPECT_TRUE(kept.full());
    KeptListing small({DeviceNumber{7}, InodeNumber{3}}, FolderStamp{});
    EXPECT_FALSE(kept.fits(small));
}

}  // namespace
}  // namespace bandrec
