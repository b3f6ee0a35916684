#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bandrecrecycle/bandrecrecycle.h"
#include "driver/recycle_entry.h"
#include "fs/dry_run_file_system.h"
#include "fs/unique_fd.h"
#include "fs/units.h"
#include "support/child_process.h"
#include "support/log_root_shapes.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using Lines = std::vector<std::string>;

// What a run told its observers, in order.
struct Told {
    struct Seen {
        std::string path;
        int pass;
        bool isFolder;
        int64_t tenthM;
        bool operator==(const Seen& o) const {
            return path == o.path && pass == o.pass && isFolder == o.isFolder && tenthM == o.tenthM;
        }
    };
    std::vector<Seen> removals;
    Lines records;  // "<priority> <text>"
    std::function<void(const Removal&)> onEach;

    RecycleOptions options(bool dryRun) {
        RecycleOptions options;
        options.dryRun = dryRun;
        options.context = this;
        options.onRemoval = [](const Removal& removal, void* context) {
            auto* told = static_cast<Told*>(context);
            told->removals.push_back(
                    {removal.path, removal.pass, removal.isFolder, removal.tenthM});
            if (told->onEach) told->onEach(removal);
        };
        options.onRecord = [](int priority, const char* text, void* context) {
            static_cast<Told*>(context)->records.push_back(std::to_string(priority) + " " + text);
        };
        return options;
    }
};

std::ostream& operator<<(std::ostream& out, const Told::Seen& seen) {
    return out << seen.path << " pass " << seen.pass << (seen.isFolder ? " folder " : " file ")
               << seen.tenthM;
}

// The platform records of the last run, as Told keeps a dry run's.
Lines platformRecords() {
    Lines records;
    for (const test::Event& e : test::events()) {
        if (e.kind == test::Event::kLog)
            records.push_back(std::to_string(e.priority) + " " + e.text);
    }
    return records;
}

int pausesRecorded() {
    int pauses = 0;
    for (const test::Event& e : test::events()) pauses += e.kind != test::Event::kLog;
    return pauses;
}

using test::addLogFolder;
using test::buildBin;
using test::buildEeAndTrees;
using test::buildPasses;

// What a run must refuse: index lines outside the root, a link to a folder outside it named by
// the top index, links beneath the root (removed as links, never followed).
void buildRefusals(test::TempLogRoot& root) {
    root.writeIndex("file_tree.txt",
                    {root.at("LINKED"), "/outside/the/root", root.at("T1"), root.at("RN")});
    addLogFolder(root, "N1", "BRLog_PS", 5, 20,
                 {"/outside/the/root/BRLog_PS_9.dmp.dmp", root.at("N1/../../BRLog_PS_8.dmp.dmp")});
    addLogFolder(root, "T1", "BRLog_L1", 4, 20);
    addLogFolder(root, "RN", "BRLog_PS", 4, 20);
    root.addLink("LINKED", "/tmp");
    root.addLink("T1/to_outside", "/etc/hostname");
}

// A removal hides the entry from every later lookup and listing, and a folder may go once all
// it held is hidden; each removal is recorded under the root as given, and nothing is removed.
TEST(DryRunFileSystem, RemovedEntriesDisappearFromView) {
    test::TempLogRoot root;
    root.addFile("A/one", 5);
    root.addFile("A/two", 5);
    DryRunFileSystem fs(root.path());
    int dir = fs.openAt(AT_FDCWD, root.at("A").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    unique_fd folder(dir);

    EXPECT_EQ(0, fs.unlinkAt(folder.get(), "one", 0));
    EXPECT_EQ(-ENOENT, fs.unlinkAt(folder.get(), "one", 0)) << "already gone";
    struct stat st;
    EXPECT_EQ(-ENOENT, fs.statAt(folder.get(), "one", &st, AT_SYMLINK_NOFOLLOW));
    EXPECT_EQ(-ENOENT, fs.openAt(AT_FDCWD, root.at("A/one").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(0, fs.statAt(AT_FDCWD, root.at("A/two").c_str(), &st, 0));

    int parent = fs.openAt(AT_FDCWD, root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    unique_fd top(parent);
    EXPECT_EQ(-ENOTEMPTY, fs.unlinkAt(top.get(), "A", AT_REMOVEDIR)) << "two is still there";
    EXPECT_EQ(-EISDIR, fs.unlinkAt(top.get(), "A", 0));
    EXPECT_EQ(0, fs.unlinkAt(folder.get(), "two", 0));

    // The listing now shows nothing, so the folder may go, and then everything below it too.
    std::unique_ptr<DirectoryStream> listing;
    int again = fs.openAt(AT_FDCWD, root.at("A").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(0, fs.openDirectory(unique_fd(again), &listing));
    DirEntry entry;
    std::set<std::string> names;
    while (listing->next(&entry) > 0) names.insert(std::string(entry.name));
    EXPECT_EQ((std::set<std::string>{".", ".."}), names);
    EXPECT_EQ(0, fs.unlinkAt(top.get(), "A", AT_REMOVEDIR));
    EXPECT_EQ(-ENOENT, fs.statAt(AT_FDCWD, root.at("A/two").c_str(), &st, 0));
    EXPECT_EQ(-ENOENT, fs.openAt(AT_FDCWD, root.at("A").c_str(), O_RDONLY | O_CLOEXEC));

    ASSERT_EQ(3u, fs.removals().size());
    EXPECT_EQ(root.at("A/one"), fs.removals()[0].path);
    EXPECT_EQ(root.at("A"), fs.removals()[2].path);
    EXPECT_TRUE(fs.removals()[2].directory);
    EXPECT_TRUE(root.exists("A/one") && root.exists("A/two")) << "nothing really removed";
}

// On an unchanged disk the dry run makes exactly the removals of the real run, in order, with
// the same records and counts, and leaves the disk as it was: no pause, no platform record.
TEST(RecycleDryRun, RemovesWhatTheRunRemovesInOrderAndLeavesTheDisk) {
    static const struct {
        const char* name;
        void (*build)(test::TempLogRoot&);
        const char* rootTail;  // appended to the root's path: another spelling, or a missing root
        int recycleSize;
        RecycleStatus status;
        const char* shows;  // a record the real run writes, so the case reaches what it is for
    } kCases[] = {
            {"nothing to do", buildPasses, "", 100, RecycleStatus::kNothingToDo, "no need clear"},
            {"thinning, budget met mid-folder", buildPasses, "", 40, RecycleStatus::kNeedMet,
             "removeFileAndGetSize Remove File:"},
            {"escalation to every pass", buildPasses, "", 0, RecycleStatus::kNeedNotMet,
             "Begin to clear  mEEFolderArray size: 1"},
            {".bin deferral", buildBin, "", 0, RecycleStatus::kNeedNotMet,
             "Begin to clear mNormalContainBin size: 2"},
            {".bin deferral, met in pass 4", buildBin, "", 30, RecycleStatus::kNeedMet,
             "Begin to clear mNormalContainBin size: 2"},
            {"EE and nested trees", buildEeAndTrees, "", 0, RecycleStatus::kNeedNotMet,
             "Begin to clear  mEEFolderArray size: 2"},
            {"budget met inside a nested tree", buildEeAndTrees, "", 14, RecycleStatus::kNeedMet,
             "clearLogs Remove File:"},
            {"refusals", buildRefusals, "", 0, RecycleStatus::kNeedNotMet, "Refuse to remove"},
            {"refused size", buildPasses, "", -1, RecycleStatus::kInvalidSize, "below 0"},
            {"missing root", buildPasses, "/gone", 0, RecycleStatus::kInvalidRoot, "errno=2"},
            {"other spelling", buildPasses, "/", 0, RecycleStatus::kInvalidRoot, "Refuse log root"},
    };
    // A tree just written is read from the disk throughout; one that has stood unchanged is
    // read once and answered from what the measurement listed.
    for (const bool settled : {false, true}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (settled ? ", settled" : ", just written"));
            test::TempLogRoot root;
            c.build(root);
            root.dateFolders(settled ? -3600 : 3600);
            const std::string path = root.path() + c.rootTail;
            const std::string before = test::fingerprintTree(root.path());

            test::resetEvents();
            Told dry;
            const RecycleResult dryResult = recycle(path.c_str(), c.recycleSize, dry.options(true));
            EXPECT_EQ(0u, test::events().size()) << "no platform record, no pause";
            EXPECT_EQ(before, test::fingerprintTree(root.path()));

            // The real run on the same tree: the same inodes, the same listing order.
            test::resetEvents();
            Told real;
            const RecycleResult realResult =
                    recycle(path.c_str(), c.recycleSize, real.options(false));
            const Lines realRecords = platformRecords();

            EXPECT_EQ(c.status, realResult.status);
            EXPECT_EQ(real.removals, dry.removals);
            EXPECT_EQ(realRecords, dry.records);
            EXPECT_TRUE(real.records.empty()) << "a real run's records go to the platform only";
            bool shown = false;
            for (const std::string& r : realRecords) shown |= r.find(c.shows) != std::string::npos;
            EXPECT_TRUE(shown) << c.shows;
            if (realResult.filesRemoved > 0) {
                EXPECT_GT(pausesRecorded(), 0);
            }
            EXPECT_EQ(realResult.status, dryResult.status);
            EXPECT_EQ(realResult.sizeTenthM, dryResult.sizeTenthM);
            EXPECT_EQ(realResult.needM, dryResult.needM);
            EXPECT_EQ(realResult.freedTenthM, dryResult.freedTenthM);
            EXPECT_EQ(realResult.filesRemoved, dryResult.filesRemoved);
            EXPECT_EQ(realResult.foldersRemoved, dryResult.foldersRemoved);
            EXPECT_EQ(realResult.removalsFailed, dryResult.removalsFailed);
            EXPECT_EQ(realResult.removalsRefused, dryResult.removalsRefused);
        }
    }
}

// What changes on disk after the measurement and before the removals in a folder is seen by the
// dry run as by the real run: a file gone, a file come, a file replaced by another of another
// size, and a file come into a folder whose listing for its removal was read already, which
// keeps the folder. Each run starts on a tree built anew at the same path and meets the same
// changes at the same removals: a tree just written, read from the disk throughout, and one that
// has stood unchanged, whose listings the dry run keeps and must no longer trust once changed.
TEST(RecycleDryRun, SeesWhatChangedSinceItsMeasurement) {
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled ? "settled" : "just written");
        test::TempLogRoot root;
        const auto change = [&] {
            // The newcomers first, so that no inode freed here is handed out again to one of them.
            root.addFile("T1/BRLog_L1_late.dmp", 30 * kTenthMBytes);
            const std::string replacement = root.addFile("RN/replacement", 7 * kTenthMBytes);
            ASSERT_EQ(0, rename(replacement.c_str(), root.at("RN/BRLog_PS_3.dmp").c_str()));
            ASSERT_EQ(0, unlink(root.at("T1/BRLog_L1_2.dmp").c_str()));
            ASSERT_EQ(0, unlink(root.at("N1/unlisted.dmp").c_str()));
        };
        Told runs[2];
        for (Told& told : runs) {
            root.clear();
            buildPasses(root);
            root.dateFolders(settled ? -3600 : 3600);
            bool changed = false;
            told.onEach = [&](const Removal& removal) {
                if (!changed) change();
                changed = true;
                // Its one file goes in the folder's removal, whose listing was read by then.
                if (removal.path == root.at("E_EE_1/BRLog_PS_1.dmp"))
                    root.addFile("E_EE_1/late", 0);
            };
            test::resetEvents();
            (void)recycle(root.path().c_str(), 0, told.options(&told == &runs[0]));
            ASSERT_TRUE(changed);
        }
        const Told& dry = runs[0];
        const Told& real = runs[1];
        EXPECT_EQ(real.removals, dry.removals);
        const Told::Seen replaced{root.at("RN/BRLog_PS_3.dmp"), 3, false, 7};
        EXPECT_NE(dry.removals.end(), std::find(dry.removals.begin(), dry.removals.end(), replaced))
                << "the replacement's own size";
        const Told::Seen come{root.at("T1/BRLog_L1_late.dmp"), 2, false, 30};
        EXPECT_NE(dry.removals.end(), std::find(dry.removals.begin(), dry.removals.end(), come));
        for (const Told::Seen& seen : dry.removals) {
            EXPECT_NE(root.at("E_EE_1"), seen.path) << "a folder that holds a newcomer stays";
            EXPECT_NE(root.at("T1/BRLog_L1_2.dmp"), seen.path);
            EXPECT_NE(root.at("N1/unlisted.dmp"), seen.path);
        }
    }
}

// Counts, by the folder's inode, the listings whose entries were read from the disk.
class ListingCounter : public FileSystemWrapper {
  public:
    int openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) override {
        struct stat st;
        const ino_t ino = fstat(dir.get(), &st) == 0 ? st.st_ino : 0;
        const int rc = target().openDirectory(std::move(dir), stream);
        if (rc == 0) *stream = std::make_unique<Counted>(std::move(*stream), &mRead[ino]);
        return rc;
    }
    // How many listings of the folder at `path` were read.
    int readsOf(const std::string& path) const {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return -1;
        auto found = mRead.find(st.st_ino);
        return found == mRead.end() ? 0 : found->second;
    }

  private:
    class Counted final : public DirectoryStream {
      public:
        Counted(std::unique_ptr<DirectoryStream> real, int* reads)
            : mReal(std::move(real)), mReads(reads) {}
        int fd() const override { return mReal->fd(); }
        int next(DirEntry* entry) override {
            if (!mCounted) ++*mReads;
            mCounted = true;
            return mReal->next(entry);
        }

      private:
        std::unique_ptr<DirectoryStream> mReal;
        int* mReads;
        bool mCounted = false;
    };
    std::map<ino_t, int> mRead;
};

// A dry run reads each folder of a tree that has stood unchanged once, in its measurement, and
// answers its later listings (the .bin test, the removal's own, the emptiness of a folder) from
// what it listed; a tree just written is read again wherever the run lists it.
TEST(RecycleDryRun, ListsEachFolderOfASettledTreeOnce) {
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled ? "settled" : "just written");
        test::TempLogRoot root;
        buildPasses(root);
        root.dateFolders(settled ? -3600 : 3600);
        std::vector<std::string> folders;
        for (const std::string& relative : test::listTree(root.path())) {
            struct stat st;
            if (lstat(root.at(relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                folders.push_back(relative);
            }
        }
        ASSERT_GE(folders.size(), 4u);
        ListingCounter counter;
        Told told;
        test::resetEvents();
        const RecycleResult result =
                runRecycle(root.path().c_str(), 0, counter, told.options(true));
        EXPECT_EQ(RecycleStatus::kNeedNotMet, result.status);
        EXPECT_GE(result.foldersRemoved, 3);
        EXPECT_EQ(1, counter.readsOf(root.path())) << "the root";
        // Nothing was removed: every folder is still there to be asked about.
        for (const std::string& folder : folders) {
            const int reads = counter.readsOf(root.at(folder));
            if (settled) {
                EXPECT_EQ(1, reads) << folder;
            } else {
                EXPECT_GE(reads, 1) << folder;
            }
        }
        if (!settled) {
            int readAgain = 0;
            for (const std::string& folder : folders)
                readAgain += counter.readsOf(root.at(folder)) > 1;
            EXPECT_GT(readAgain, 0) << "a tree just written is listed again";
        }
    }
}

// A removal the folder's rights forbid fails in the dry run as in the real run: the same
// failures, the same records, the folder left in place.
TEST(RecycleDryRun, FailsWhereTheFoldersRightsForbid) {
    test::TempLogRoot root;
    buildPasses(root);
    // The tree is the unprivileged user's, but for N1, whose entries it may not remove.
    ASSERT_EQ(0, nftw(
                         root.path().c_str(),
                         [](const char* path, const struct stat*, int, struct FTW*) {
                             return lchown(path, test::kUnprivilegedId, test::kUnprivilegedId);
                         },
                         16, FTW_PHYS));
    ASSERT_EQ(0, chmod(root.at("N1").c_str(), 0555));
    const std::string outcome = test::runUnprivileged([&] {
        if (geteuid() == 0) return std::string("still root");
        Told dry;
        const RecycleResult dryResult = recycle(root.path().c_str(), 0, dry.options(true));
        test::resetEvents();
        Told real;
        const RecycleResult realResult = recycle(root.path().c_str(), 0, real.options(false));
        std::string differs;
        if (!(dry.removals == real.removals)) differs += " removals";
        if (dry.records != platformRecords()) differs += " records";
        if (dryResult.removalsFailed != realResult.removalsFailed ||
            dryResult.filesRemoved != realResult.filesRemoved ||
            dryResult.foldersRemoved != realResult.foldersRemoved ||
            dryResult.freedTenthM != realResult.freedTenthM) {
            differs += " counts";
        }
        return (realResult.removalsFailed > 0 ? "failures" : "no failures") + differs;
    });
    EXPECT_EQ("failures", outcome);
    EXPECT_TRUE(root.exists("N1/unlisted.dmp"));
}

// A dry run takes no lock on its root: it runs while another process's run holds it, and a run
// of another process could take it at any moment of the dry run.
TEST(RecycleDryRun, NeitherTakesNorWaitsForTheRootLock) {
    test::TempLogRoot root;
    buildPasses(root);
    {
        test::LockingChild holder(root.path(), LOCK_EX, 30);
        ASSERT_TRUE(holder.holds());
        RecycleOptions trying;
        trying.wait = false;
        EXPECT_EQ(RecycleStatus::kBusy, recycle(root.path().c_str(), 0, trying).status);
        trying.dryRun = true;
        trying.wait = true;
        const RecycleResult busyRoot = recycle(root.path().c_str(), 0, trying);
        EXPECT_EQ(RecycleStatus::kNeedNotMet, busyRoot.status);
        EXPECT_GT(busyRoot.filesRemoved, 0);
    }

    // Each time the dry run tells of a removal, another open of the root takes the lock at once.
    Told dry;
    int locked = 0;
    dry.onEach = [&](const Removal&) {
        unique_fd other(open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        locked += other.ok() && flock(other.get(), LOCK_EX | LOCK_NB) == 0;
    };
    const RecycleResult result = recycle(root.path().c_str(), 0, dry.options(true));
    ASSERT_GT(dry.removals.size(), 0u);
    EXPECT_EQ(static_cast<int>(dry.removals.size()), locked);
    EXPECT_EQ(result.filesRemoved + result.foldersRemoved, locked);
}

// Without observers a dry run still writes nothing and pauses not; a record observer that throws
// ends it as an onRemoval that throws does, and hears nothing after.
TEST(RecycleDryRun, WithoutObserversSilentAndAThrowingRecordObserverEndsIt) {
    test::TempLogRoot root;
    buildPasses(root);
    const std::string before = test::fingerprintTree(root.path());
    test::resetEvents();
    RecycleOptions silent;
    silent.dryRun = true;
    const RecycleResult quiet = recycle(root.path().c_str(), 0, silent);
    EXPECT_EQ(RecycleStatus::kNeedNotMet, quiet.status);
    EXPECT_GT(quiet.filesRemoved, 0);
    EXPECT_EQ(0u, test::events().size());

    struct Thrower {
        int throwAt;
        int seen = 0;
    };
    // At the banner, at a record of the gate, and at the banner of a run refused for its size.
    static const struct {
        int throwAt;
        int recycleSize;
    } kThrows[] = {{1, 0}, {5, 0}, {1, -1}};
    for (const auto& c : kThrows) {
        const int throwAt = c.throwAt;
        SCOPED_TRACE(std::to_string(throwAt) + " at size " + std::to_string(c.recycleSize));
        Thrower thrower{throwAt};
        RecycleOptions options;
        options.dryRun = true;
        options.context = &thrower;
        options.onRecord = [](int, const char*, void* context) {
            auto* t = static_cast<Thrower*>(context);
            if (++t->seen == t->throwAt) throw std::runtime_error("the record observer failed");
        };
        const RecycleResult result = recycle(root.path().c_str(), c.recycleSize, options);
        EXPECT_EQ(RecycleStatus::kEndedEarly, result.status);
        EXPECT_EQ(throwAt, thrower.seen);
        EXPECT_EQ(0, result.filesRemoved) << "ended before its first removal";
    }
    EXPECT_EQ(0u, test::events().size());
    EXPECT_EQ(before, test::fingerprintTree(root.path()));
}

}  // namespace
}  // namespace bandrec
