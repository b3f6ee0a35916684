#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/bandrec_clear_log.h"
#include "fs/units.h"
#include "support/faulty_file_system.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::TempLogRoot;

// Each test gets a new fixture object, so the recycler starts with empty folder lists. Tests that
// call calculateFolderSize directly depend on that, as it does not clear them.
class MeasurementTest : public ::testing::Test {
  protected:
    // The captured events live outside the fixture, so without this reset lines logged by an
    // earlier test would fail the checks for an empty log.
    void SetUp() override { test::resetEvents(); }

    // Index of `entry` in `list`, or -1.
    static int positionOf(const PathList& list, const std::string& entry) {
        auto it = std::find(list.begin(), list.end(), entry);
        return it == list.end() ? -1 : static_cast<int>(it - list.begin());
    }

    TempLogRoot mRoot;
    bandrec_clear_log mRecycler;
};

TEST_F(MeasurementTest, FileSizeTruncatesEachFileToTenthM) {
    static const struct {
        // One tenth of an M is 104448 bytes, and the division drops the rest: 208895 bytes is one
        // short of two tenths and gives 1, while 10 * 1044480 + 5 gives 100 with 5 bytes dropped.
        int64_t bytes;
        int64_t tenthM;
    } kCases[] = {
            {0, 0}, {104447, 0}, {104448, 1}, {208895, 1}, {208896, 2}, {10 * 1044480 + 5, 100},
    };
    for (const auto& c : kCases) {
        std::string file = mRoot.addFile("f" + std::to_string(c.bytes), c.bytes);
        EXPECT_EQ(c.tenthM, mRecycler.fileSize(file.c_str())) << c.bytes << " bytes";
        // Opening a plain file with O_DIRECTORY fails, and calculateFolderSize then falls back to
        // fileSize on the same path. That failed open logs nothing, which the empty log checked
        // below relies on.
        EXPECT_EQ(c.tenthM, static_cast<int64_t>(mRecycler.calculateFolderSize(file.c_str())))
                << "a plain file measures as itself: " << c.bytes << " bytes";
    }
    EXPECT_TRUE(test::logTexts().empty());
}

// Sizes past 2 and 4 GiB come out whole on 32-bit targets too.
TEST_F(MeasurementTest, LargeFilesMeasureInFull) {
    std::string big = mRoot.addFile("log/big", int64_t{5} << 30);
    mRoot.addFile("log/bigger", int64_t{3} << 30);

    EXPECT_EQ(51400, mRecycler.fileSize(big.c_str()));
    // Each file is truncated before it is added. 5 GiB is 51400 tenths with 81920 bytes over, 3
    // GiB is 30840 with 49152 over; dividing the summed bytes instead would give 82241, not 82240.
    EXPECT_EQ(51400u + 30840u, mRecycler.calculateFolderSize(mRoot.path().c_str()));
    EXPECT_EQ(8224u, mRecycler.checkFolderSize(mRoot.path().c_str()));
    EXPECT_TRUE(test::logTexts().empty());
}

TEST_F(MeasurementTest, RootSizeInWholeM) {
    static const struct {
        int files;
        int64_t bytesEach;
        uint64_t tenthM;
        // Whole M, cut down from the tenths: 25 tenths give 2 and 9 give 0. The hundred files one
        // byte short of a tenth give 0 in both units, because their remainders are dropped file by
        // file and never add up.
        uint64_t m;
    } kCases[] = {
            {10, kTenthMBytes, 10, 1},
            {9, kTenthMBytes, 9, 0},
            {100, kTenthMBytes - 1, 0, 0},
            {25, kTenthMBytes, 25, 2},
    };
    for (const auto& c : kCases) {
        // A root of its own for each case keeps the files of earlier cases out of the sum.
        TempLogRoot root;
        for (int i = 0; i < c.files; ++i) root.addFile("log/f" + std::to_string(i), c.bytesEach);
        EXPECT_EQ(c.tenthM, mRecycler.calculateFolderSize(root.path().c_str()))
                << c.files << " x " << c.bytesEach;
        EXPECT_EQ(c.m, mRecycler.checkFolderSize(root.path().c_str()))
                << c.files << " x " << c.bytesEach;
    }
}

TEST_F(MeasurementTest, MissingRootMeasuresZeroWithOneError) {
    std::string missing = mRoot.at("gone");
    // Leftovers planted in both lists show that checkFolderSize empties them even when the root
    // turns out to be missing.
    mRecycler.mNormalFolderArray.push_back("stale");
    mRecycler.mEEFolderArray.push_back("staleEE");

    EXPECT_EQ(0u, mRecycler.checkFolderSize(missing.c_str()));

    // The failed open of the root is silent; the single line comes from the status call in
    // fileSize that follows it.
    auto logs = test::events();
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(VTLOG_ERROR, logs[0].priority);
    EXPECT_EQ("BANDREC_CLEAR_LOG", logs[0].tag);
    EXPECT_EQ("get the file %s status, errno=%d", logs[0].format);
    EXPECT_EQ("get the file " + missing + " status, errno=" + std::to_string(ENOENT), logs[0].text);
    EXPECT_TRUE(mRecycler.mNormalFolderArray.empty());
    EXPECT_TRUE(mRecycler.mEEFolderArray.empty());
}

TEST_F(MeasurementTest, ListsFoldersInPostOrderSplitByEE) {
    mRoot.addFile("A/B/f", kTenthMBytes);
    mRoot.addFile("A/g", kTenthMBytes);
    mRoot.addFolder("x_EE_y/sub");
    mRoot.addFolder("lower_ee");
    mRoot.addFile("file_tree.txt", 3 * kTenthMBytes);
    mRoot.addFile("loose", 7 * kTenthMBytes);

    // 1 + 1 + 3 + 7 tenths: files lying directly in the root count like those in its folders.
    EXPECT_EQ(12u, mRecycler.calculateFolderSize(mRoot.path().c_str()));

    const PathList& normal = mRecycler.mNormalFolderArray;
    const PathList& ee = mRecycler.mEEFolderArray;
    EXPECT_EQ(3u, normal.size());
    // Sibling folders come in whatever order the listing gives, so positions are compared instead
    // of fixed indexes. Only a folder and its own contents have a set order.
    int b = positionOf(normal, mRoot.at("A/B"));
    int a = positionOf(normal, mRoot.at("A"));
    ASSERT_GE(b, 0);
    ASSERT_GE(a, 0);
    EXPECT_LT(b, a) << "a folder's contents come before the folder";
    EXPECT_GE(positionOf(normal, mRoot.at("lower_ee")), 0) << "the EE test is case-sensitive";

    ASSERT_EQ(2u, ee.size());
    // The search for EE covers the full path, so "sub" matches through its parent's name. For the
    // same reason this test needs a temporary root whose own path holds no EE.
    EXPECT_EQ(mRoot.at("x_EE_y/sub"), ee[0]) << "a subfolder of an EE folder is an EE folder";
    EXPECT_EQ(mRoot.at("x_EE_y"), ee[1]);
    EXPECT_EQ(-1, positionOf(normal, mRoot.path())) << "the root itself is never listed";
}

TEST_F(MeasurementTest, RootPathHoldingEESendsEveryFolderToEE) {
    std::string root = mRoot.addFolder("logsEE");
    mRoot.addFolder("logsEE/one");
    mRoot.addFolder("logsEE/two");

    mRecycler.checkFolderSize(root.c_str());

    // Neither "one" nor "two" holds EE; the root's name, which begins both paths, is what sends
    // them to this list.
    EXPECT_TRUE(mRecycler.mNormalFolderArray.empty());
    EXPECT_EQ(2u, mRecycler.mEEFolderArray.size());
}

TEST_F(MeasurementTest, EntriesKeepTheRootAsGiven) {
    mRoot.addFolder("A");
    std::string slashed = mRoot.path() + "/";

    mRecycler.checkFolderSize(slashed.c_str());

    ASSERT_EQ(1u, mRecycler.mNormalFolderArray.size());
    // A child's path is the given root, a slash and the name, with no tidying, so a root ending in
    // a slash yields two in a row.
    EXPECT_EQ(mRoot.path() + "//A", mRecycler.mNormalFolderArray[0]);
}

TEST_F(MeasurementTest, TwoMeasurementsListEachFolderOnce) {
    mRoot.addFolder("A/B");
    mRoot.addFolder("C_EE");

    EXPECT_EQ(mRecycler.checkFolderSize(mRoot.path().c_str()),
              mRecycler.checkFolderSize(mRoot.path().c_str()));

    // A and A/B once each. Without the clearing at the start of checkFolderSize the second run
    // would leave four entries here and two in the EE list.
    EXPECT_EQ(2u, mRecycler.mNormalFolderArray.size());
    EXPECT_EQ(1u, mRecycler.mEEFolderArray.size());
}

// Links beneath the root count only themselves: their targets may lie anywhere.
TEST_F(MeasurementTest, LinksAreNeverFollowed) {
    TempLogRoot outside;
    std::string bigFile = outside.addFile("big", 50 * kTenthMBytes);
    std::string bigTree = outside.addFolder("tree");
    outside.addFile("tree/big", 50 * kTenthMBytes);
    outside.addFolder("tree/inner");

    mRoot.addFile("log/real", 2 * kTenthMBytes);
    mRoot.addLink("log/to_file", bigFile);
    mRoot.addLink("log/to_folder", bigTree);
    mRoot.addLink("log/dangling", mRoot.at("nowhere"));
    // Following this link would lead the walk back into the root again and again, and the next one
    // cannot be resolved at all. Read with AT_SYMLINK_NOFOLLOW, each link has a size far below a
    // tenth and adds 0.
    mRoot.addLink("log/loop", mRoot.path());
    mRoot.addLink("log/self", "self");

    EXPECT_EQ(2u, mRecycler.calculateFolderSize(mRoot.path().c_str()));

    EXPECT_EQ(PathList{mRoot.at("log")}, mRecycler.mNormalFolderArray);
    EXPECT_TRUE(mRecycler.mEEFolderArray.empty());
    EXPECT_TRUE(test::logTexts().empty()) << "links measure without an error line";
}

TEST_F(MeasurementTest, RootMayBeALink) {
    mRoot.addFile("real/A/f", 20 * kTenthMBytes);
    std::string link = mRoot.addLink("root_link", mRoot.at("real"));

    EXPECT_EQ(2u, mRecycler.checkFolderSize(link.c_str()));
    // The folder is listed under the link's path as given, not under the real folder it leads to.
    EXPECT_EQ(PathList{link + "/A"}, mRecycler.mNormalFolderArray);
}

// The longest child path is 255 characters; a longer one is reported and skipped whole.
TEST_F(MeasurementTest, ChildPathOverflowIsSkippedWhole) {
    std::string base = mRoot.path();
    // A folder whose path is 200 characters, holding entries around the limit.
    std::string folderName(200 - base.size() - 1, 'd');
    std::string folder = mRoot.addFolder(folderName);
    ASSERT_EQ(200u, folder.size());
    // 255 - 200 - 1 for the slash leaves a name of 54 characters, which makes a path of exactly
    // 255. The names of 55 make 256, one too many.
    std::string fits(255 - folder.size() - 1, 'f');
    std::string tooLong(fits.size() + 1, 'g');
    std::string tooLongFolder(fits.size() + 1, 'h');
    mRoot.addFile(folderName + "/" + fits, 3 * kTenthMBytes);
    mRoot.addFile(folderName + "/" + tooLong, 5 * kTenthMBytes);
    mRoot.addFolder(folderName + "/" + tooLongFolder);

    // Only the 3 tenths of the file that fits are counted; the 5 of the longer one are left out.
    EXPECT_EQ(3u, mRecycler.calculateFolderSize(base.c_str()));

    EXPECT_EQ(PathList{folder}, mRecycler.mNormalFolderArray);
    auto errors = test::events();
    ASSERT_EQ(2u, errors.size());
    std::vector<std::string> texts{errors[0].text, errors[1].text};
    // The listing order of the two entries is not fixed. Sorted, the name made of g comes before
    // the one made of h.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ("opendir path overflow! Path: " + folder + ", dirname: " + tooLong, texts[0]);
    EXPECT_EQ("opendir path overflow! Path: " + folder + ", dirname: " + tooLongFolder, texts[1]);
    for (const auto& e : errors) {
        EXPECT_EQ(VTLOG_ERROR, e.priority);
        EXPECT_EQ("opendir path overflow! Path: %s, dirname: %s", e.format);
    }
}

// A listing without entry types lists the same folders as one with them; a link to a folder is
// still no folder.
TEST(MeasurementFaultTest, UntypedEntriesAreMeasuredAndFoldersListed) {
    test::resetEvents();
    TempLogRoot root;
    root.addFile("A/B/f", 4 * kTenthMBytes);
    root.addFile("A/g", 2 * kTenthMBytes);
    root.addFolder("x_EE_y");
    root.addLink("A/to_root", root.path());
    test::FaultyFileSystem fs;
    fs.hideEntryTypes();
    bandrec_clear_log recycler(fs);

    EXPECT_EQ(6u, recycler.calculateFolderSize(root.path().c_str()));
    PathList normal = recycler.mNormalFolderArray;
    normal.stableSort();
    EXPECT_EQ((PathList{root.at("A"), root.at("A/B")}), normal);
    EXPECT_EQ(PathList{root.at("x_EE_y")}, recycler.mEEFolderArray);
    EXPECT_TRUE(test::logTexts().empty());
}

// One status call per entry, whether the listing gives types or not: a file costs its size, a
// folder the one call that tells its device and mount, and the root one as well.
TEST(MeasurementFaultTest, OneStatusCallPerEntry) {
    for (bool hideTypes : {false, true}) {
        test::resetEvents();
        TempLogRoot root;
        root.addFile("A/B/f", 4 * kTenthMBytes);
        root.addFile("A/g", 2 * kTenthMBytes);
        root.addFile("C/h", 0);
        root.addLink("A/to_root", root.path());
        test::FaultyFileSystem fs;
        if (hideTypes) fs.hideEntryTypes();
        bandrec_clear_log recycler(fs);

        EXPECT_EQ(6u, recycler.calculateFolderSize(root.path().c_str())) << hideTypes;
        // The root, A, A/B and C, and the three files and the link.
        EXPECT_EQ(1 + 3 + 4, fs.calls(test::FaultyFileSystem::kStatAt)) << hideTypes;
    }
}

TEST(MeasurementFaultTest, FolderThatCannotBeOpenedCountsItselfAndIsListed) {
    test::resetEvents();
    TempLogRoot root;
    root.addFile("locked/f", 30 * kTenthMBytes);
    root.addFile("open/f", 2 * kTenthMBytes);
    test::FaultyFileSystem fs;
    fs.failOn(test::FaultyFileSystem::kOpenAt, "locked", EACCES);
    bandrec_clear_log recycler(fs);

    EXPECT_EQ(2u, recycler.calculateFolderSize(root.path().c_str()));
    PathList listed = recycler.mNormalFolderArray;
    listed.stableSort();
    EXPECT_EQ((PathList{root.at("locked"), root.at("open")}), listed);
}

// A folder that the listing gives as one is listed for recycling, also when its status fails
// once it is open: its tree then counts nothing, but a pass still visits it.
TEST(MeasurementFaultTest, FolderWhoseStatusFailsOnceOpenedIsListed) {
    test::resetEvents();
    TempLogRoot root;
    root.addFile("log/bad/f", 30 * kTenthMBytes);
    root.addFile("log/good", 2 * kTenthMBytes);
    test::FaultyFileSystem fs;
    // Only the opened folder's own status fails: the root's and log's came before.
    fs.beforeOpen("bad", [&fs] { fs.failOn(test::FaultyFileSystem::kStatAt, "", EIO); });
    bandrec_clear_log recycler(fs);

    EXPECT_EQ(2u, recycler.calculateFolderSize(root.path().c_str()));

    PathList listed = recycler.mNormalFolderArray;
    listed.stableSort();
    EXPECT_EQ((PathList{root.at("log"), root.at("log/bad")}), listed);
    EXPECT_EQ((std::vector<std::string>{"get the file " + root.at("log/bad") + " status, errno=5"}),
              test::logTexts());
}

// Every status call of the measurement that fails is logged once with the path it was for, and
// what it was for counts nothing; the rest of the root is measured as ever.
TEST(MeasurementFaultTest, EntryWhoseStatusFailsLogsAndCountsZero) {
    using test::FaultyFileSystem;
    static const struct {
        const char* name;
        const char* file;  // beside log/good: the failing entry, or a file in it
        // A plain function pointer, so the lambdas in the table can capture nothing and get the
        // file system as an argument.
        void (*arrange)(FaultyFileSystem& fs);
        const char* failed;  // the path the error names, relative to the root
        uint64_t tenthM;
        int openError = 0;  // the folder's open failed first with this errno, which is logged
    } kCases[] = {
            {"a file", "log/bad",
             [](FaultyFileSystem& fs) { fs.failOn(FaultyFileSystem::kStatAt, "bad", EIO); },
             "log/bad", 2},
            {"a file, untyped listing", "log/bad",
             [](FaultyFileSystem& fs) {
                 fs.hideEntryTypes();
                 fs.failOn(FaultyFileSystem::kStatAt, "bad", EIO);
             },
             "log/bad", 2},
            {"a folder that cannot be opened", "log/bad/f",
             [](FaultyFileSystem& fs) {
                 fs.failOn(FaultyFileSystem::kOpenAt, "bad", EACCES);
                 fs.failOn(FaultyFileSystem::kStatAt, "bad", EIO);
             },
             "log/bad", 2, EACCES},
            {"a folder, once opened", "log/bad/f",
             [](FaultyFileSystem& fs) {
                 // Only the opened folder's own status fails: the root's came before.
                 fs.beforeOpen("bad", [&fs] { fs.failOn(FaultyFileSystem::kStatAt, "", EIO); });
             },
             "log/bad", 2},
            {"the root, once opened", "log/bad",
             [](FaultyFileSystem& fs) { fs.failOn(FaultyFileSystem::kStatAt, "", EIO); }, "", 0},
    };
    for (const auto& c : kCases) {
        test::resetEvents();
        TempLogRoot root;
        // Large beside the 2 tenths of log/good, so a failing entry that was counted after all
        // would show plainly in the sum.
        root.addFile(c.file, 30 * kTenthMBytes);
        root.addFile("log/good", 2 * kTenthMBytes);
        FaultyFileSystem fs;
        c.arrange(fs);
        bandrec_clear_log recycler(fs);

        EXPECT_EQ(c.tenthM, recycler.calculateFolderSize(root.path().c_str())) << c.name;
        std::vector<std::string> expected;
        // The open is tried before the fallback to the folder's status, so its error line has to
        // come first in the expected log.
        if (c.openError != 0) {
            expected.push_back("read folder " + root.at(c.failed) +
                               " failed, errno=" + std::to_string(c.openError));
        }
        expected.push_back("get the file " + root.at(c.failed) +
                           " status, errno=" + std::to_string(EIO));
        EXPECT_EQ(expected, test::logTexts()) << c.name;
    }
}

}  // namespace
}  // namespace bandrec
