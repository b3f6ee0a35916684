#include "index/top_index_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "support/chunked_file_system.h"
#include "support/faulty_file_system.h"
#include "support/path_lists.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using namespace std::string_literals;
using test::TempLogRoot;

// A folder line of exactly `length` bytes, told apart by `i`.
std::string folder(int i, size_t length = 40) {
    std::string line = "/data/log/BR_" + std::to_string(i) + "_";
    // resize pads or cuts. With a one-digit `i` the prefix is 15 bytes, so folder(1, 12) is just
    // "/data/log/BR": below 14 bytes the number is lost and lines no longer differ by `i`.
    line.resize(length, 'x');
    return line;
}

// Ends each line with a CR, the last one only if `finalCr` is set. Without it the reader sees the
// last line as incomplete and may drop it for being short.
std::string joined(const std::vector<std::string>& lines, bool finalCr = true) {
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i];
        if (i + 1 < lines.size() || finalCr) bytes += '\r';
    }
    return bytes;
}

std::vector<std::string> folders(int count, size_t length = 40) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(folder(i, length));
    return lines;
}

// The total comes last because the reader logs it once all lines are read. This holds for up to
// 100 invalid lines; beyond that the caller has to add the closing record itself.
std::vector<std::string> expectedEvents(const std::string& index, int invalid, size_t count) {
    std::vector<std::string> events(static_cast<size_t>(invalid),
                                    "E BANDREC_CLEAR_LOG: Skip invalid line in " + index);
    events.push_back("I BANDREC_CLEAR_LOG: Parser total folders " + std::to_string(count) +
                     " from top file_tree.txt");
    return events;
}

// One index content and its outcome; the size of `folders` doubles as the expected count.
struct TopCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> folders;
    int invalid;  // lines reported as invalid
};

std::vector<TopCase> topCases() {
    const std::string a = folder(1), b = folder(2), c = folder(3), d = folder(4);
    // One line below and one above the usual 40 bytes, to show that length matters for an
    // unterminated last line alone.
    const std::string shortLine = folder(5, 20), longLine = folder(6, 45);
    const std::string ee = "/data/log/BR_7_EE_1";
    // The first folder line taken sets the reference length. In "CR LF" that is 40, so the lone
    // "\n" left after the last CR, one byte and incomplete, is dropped, while "\n" + b is complete
    // and stays. In "shorter first line sets the reference" it is 20, so the unterminated 40-byte
    // b is kept. Validity is checked before the EE test, which is why "EE\0" and the 700 E's count
    // as invalid instead of being passed over silently.
    return {
            {"fixed 40-byte lines", joined(folders(9)), folders(9), 0},
            {"no final CR", joined(folders(9), false), folders(9), 0},
            {"doubled and leading CRs",
             "\r\r" + a + "\r\r" + b + "\r" + c + "\r\r\r" + d,
             {a, b, c, d},
             0},
            {"CR LF", a + "\r\n" + b + "\r\n", {a, "\n" + b}, 0},
            {"lone LF after the last CR", a + "\r\n", {a}, 0},
            {"EE line between two others", joined({a, ee, b}), {a, b}, 0},
            {"long EE line first", joined({ee + std::string(200, 'y'), a, b}), {a, b}, 0},
            {"longer second line", joined({a, longLine}), {a, longLine}, 0},
            {"shorter complete line in the middle",
             joined({a, shortLine, b, c, d}),
             {a, shortLine, b, c, d},
             0},
            {"shorter first line sets the reference",
             joined({shortLine, a, b}, false),
             {shortLine, a, b},
             0},
            {"half-written last line", joined({a, b, c, folder(8, 25)}, false), {a, b, c}, 0},
            {"half-written last EE line",
             joined({a, b, ee + "_and_more_xxxxxxxxxxxx"}, false),
             {a, b},
             0},
            {"only line, unterminated", folder(1, 12), {folder(1, 12)}, 0},
            {"longest valid line",
             joined({std::string(255, 'L'), a}),
             {std::string(255, 'L'), a},
             0},
            {"lines over 255 bytes",
             joined({a, std::string(256, 'x'), b, std::string(700, 'E')}) + std::string(300, 'z'),
             {a, b},
             3},
            {"NUL bytes",
             joined({a, "/data/log\0/BR"s + std::string(27, 'x'), b, "EE\0"s}),
             {a, b},
             2},
            {"empty", "", {}, 0},
            {"only CRs", "\r\r\r", {}, 0},
            {"only EE lines", joined({ee, ee + "_2"}), {}, 0},
    };
}

class TopIndexReaderTest : public ::testing::Test {
  protected:
    void SetUp() override { test::resetEvents(); }

    // Reads `bytes` as the root's index with a fresh recycler that had a stale entry listed.
    std::vector<std::string> readTop(const std::string& bytes, FileSystem& fileSystem, int* count) {
        std::string index = mRoot.writeBytes("file_tree.txt", bytes);
        // Drops whatever the setup recorded, so that the events compared later come from this
        // reading alone.
        test::resetEvents();
        bandrec_clear_log recycler(fileSystem);
        recycler.setLogRoot(mRoot.path().c_str());
        // The stale entry must be gone afterwards even when the index yields no folder, which
        // shows that the list is cleared first.
        recycler.mTreeFolderArray.push_back("stale");
        *count = recycler.readTopFolderTxtFile(&index[0]);
        return test::strings(recycler.mTreeFolderArray);
    }

    TempLogRoot mRoot;
};

// Leading CRs add no line, so they move every 128-byte read boundary to every place in the
// lines: before, inside and right after each line and its CR.
TEST_F(TopIndexReaderTest, LinesAtEveryAlignment) {
    std::string index = topIndexPath(mRoot.path());
    for (const TopCase& c : topCases()) {
        // At shift 128 the lines lie as at shift 0 relative to the reads, but after a first read
        // of nothing but CRs.
        for (size_t shift = 0; shift <= 128; ++shift) {
            int count = -1;
            std::vector<std::string> list =
                    readTop(std::string(shift, '\r') + c.bytes, posixFileSystem(), &count);
            EXPECT_EQ(c.folders, list) << c.name << ", shifted by " << shift;
            EXPECT_EQ(static_cast<int>(c.folders.size()), count) << c.name << ", " << shift;
            EXPECT_EQ(expectedEvents(index, c.invalid, c.folders.size()), test::describedEvents())
                    << c.name << ", shifted by " << shift;
        }
        // Reads of 1 byte split the lines at every place; 37 does not divide the 41 bytes of a
        // line and its CR, so the cuts wander through the lines.
        for (size_t size : {1, 37}) {
            test::ChunkedFileSystem chunked(size);
            int count = -1;
            EXPECT_EQ(c.folders, readTop(c.bytes, chunked, &count))
                    << c.name << ", reads of " << size;
        }
    }
}

// The unterminated "/data/EE" at the end is skipped for its EE, so the last entry is the complete
// line before it.
TEST_F(TopIndexReaderTest, LastLineNamesRunningFolder) {
    std::string running = folder(9);
    int count = 0;
    std::vector<std::string> list =
            readTop(joined({folder(1), "/data/log/x_EE_", running, "/data/EE"}, false),
                    posixFileSystem(), &count);
    // Stops the test here on a wrong count, since back() on an empty list is undefined.
    ASSERT_EQ(2, count);
    EXPECT_EQ(running, list.back());
}

TEST_F(TopIndexReaderTest, IndexThatCannotBeOpenedLogsItsErrno) {
    TempLogRoot target;
    // The link leads to a readable index with one folder, so following it would give a count of 1
    // instead of ELOOP.
    std::string real = target.writeIndex("file_tree.txt", {folder(1)});
    static const struct {
        const char* name;
        int error;
    } kCases[] = {
            {"missing", ENOENT},
            {"link", ELOOP},
            {"fifo", EINVAL},
            {"folder", EINVAL},
    };
    for (const auto& c : kCases) {
        // A new root for each case, so that the file_tree.txt of one does not stand in the way of
        // the next.
        TempLogRoot root;
        std::string index = topIndexPath(root.path());
        std::string name = c.name;
        if (name == "link") root.addLink("file_tree.txt", real);
        if (name == "fifo") {
            // Opening a FIFO without a writer for plain blocking reads would hang, so this case
            // also shows that the open returns.
            ASSERT_EQ(0, mkfifo(index.c_str(), 0644));
        }
        if (name == "folder") root.addFolder("file_tree.txt");
        test::resetEvents();
        bandrec_clear_log recycler;
        recycler.setLogRoot(root.path().c_str());
        recycler.mTreeFolderArray.push_back("stale");

        EXPECT_EQ(0, recycler.readTopFolderTxtFile(&index[0])) << c.name;

        EXPECT_TRUE(recycler.mTreeFolderArray.empty()) << c.name;
        auto events = test::events();
        ASSERT_EQ(1u, events.size()) << c.name;
        EXPECT_EQ(VTLOG_ERROR, events[0].priority) << c.name;
        EXPECT_EQ("BANDREC_CLEAR_LOG", events[0].tag) << c.name;
        EXPECT_EQ("open file: %s .error %d", events[0].format) << c.name;
        EXPECT_EQ("open file: " + index + " .error " + std::to_string(c.error), events[0].text)
                << c.name;
    }
}

// The reader reached without a recycler: the caller's descriptor and list, the same lines and
// records as the recycler's reading; a root that did not open answers as an index that did not.
TEST_F(TopIndexReaderTest, FreeReaderTakesTheCallersRootAndList) {
    const std::string index = topIndexPath(mRoot.path());
    unique_fd root(open(mRoot.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root.ok());
    for (const TopCase& c : topCases()) {
        mRoot.writeBytes("file_tree.txt", c.bytes);
        test::resetEvents();
        PathList list{"stale"};

        EXPECT_EQ(static_cast<int>(c.folders.size()),
                  readTopIndex(posixFileSystem(), root.get(), index.c_str(), &list))
                << c.name;

        EXPECT_EQ(c.folders, list) << c.name;
        EXPECT_EQ(expectedEvents(index, c.invalid, c.folders.size()), test::describedEvents())
                << c.name;
    }

    test::resetEvents();
    PathList list{"stale"};
    EXPECT_EQ(0, readTopIndex(posixFileSystem(), -EACCES, index.c_str(), &list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(std::vector<std::string>{"E BANDREC_CLEAR_LOG: open file: " + index + " .error " +
                                       std::to_string(EACCES)},
              test::describedEvents());
}

// An index larger than 64 MiB is refused from its size alone, before any read, and the run
// reads it as one that cannot be opened; up to the limit it is read as any other.
TEST_F(TopIndexReaderTest, IndexOverTheSizeLimitIsNotRead) {
    static const struct {
        const char* name;
        int64_t bytes;
        bool refused;
    } kCases[] = {
            {"64 MiB", int64_t{64} << 20, false},
            {"64 MiB and one byte", (int64_t{64} << 20) + 1, true},
            {"1 TiB", int64_t{1} << 40, true},
    };
    for (const auto& c : kCases) {
        TempLogRoot root;
        std::string index = root.addFile("file_tree.txt", c.bytes);  // sparse: NUL bytes only
        test::resetEvents();
        // Used here for its count of reads.
        test::ChunkedFileSystem counting(kIndexBufferSize);
        bandrec_clear_log recycler(counting);
        recycler.setLogRoot(root.path().c_str());
        recycler.mTreeFolderArray.push_back("stale");

        EXPECT_EQ(0, recycler.readTopFolderTxtFile(&index[0])) << c.name;

        EXPECT_TRUE(recycler.mTreeFolderArray.empty()) << c.name;
        if (!c.refused) {
            EXPECT_GT(counting.reads(), 0) << c.name;
            // The accepted file is 64 MiB of NUL bytes without a CR: one single invalid line and
            // no folder.
            EXPECT_EQ(expectedEvents(index, 1, 0), test::describedEvents()) << c.name;
            continue;
        }
        EXPECT_EQ(0, counting.reads()) << c.name;
        EXPECT_EQ((std::vector<std::string>{
                          "E BANDREC_CLEAR_LOG: Index file " + index +
                                  " too large: " + std::to_string(c.bytes) + " bytes",
                          "E BANDREC_CLEAR_LOG: open file: " + index + " .error 27"}),
                  test::describedEvents())
                << c.name;
        auto events = test::events();
        ASSERT_EQ(2u, events.size()) << c.name;
        EXPECT_EQ("Index file %s too large: %lld bytes", events[0].format) << c.name;
        EXPECT_EQ(VTLOG_ERROR, events[0].priority) << c.name;
    }
}

// An index that grows after its open is read to the largest index a run reads and no further:
// grown past it (sparse, to 15 TiB) it answers as an index refused at open, its lines dropped;
// grown to it exactly it is read whole.
TEST_F(TopIndexReaderTest, IndexGrownAfterItsOpenIsReadToTheSizeLimitOnly) {
    static const struct {
        const char* name;
        int64_t grownTo;
        bool refused;
    } kCases[] = {
            {"grown to 64 MiB", kMaxIndexFileBytes, false},
            {"grown to 15 TiB", int64_t{15} << 40, true},
    };
    for (const auto& c : kCases) {
        TempLogRoot root;
        std::string index = root.writeBytes("file_tree.txt", joined(folders(2)));
        test::FaultyFileSystem growing;
        growing.beforeRead("file_tree.txt", [&] {
            EXPECT_EQ(0, truncate(index.c_str(), static_cast<off_t>(c.grownTo))) << c.name;
        });
        bandrec_clear_log recycler(growing);
        recycler.setLogRoot(root.path().c_str());
        test::resetEvents();

        const int count = recycler.readTopFolderTxtFile(&index[0]);

        if (!c.refused) {
            EXPECT_EQ(2, count) << c.name;
            EXPECT_EQ(folders(2), test::strings(recycler.mTreeFolderArray)) << c.name;
            // The NUL bytes it grew by are one invalid line.
            EXPECT_EQ(expectedEvents(index, 1, 2), test::describedEvents()) << c.name;
            continue;
        }
        EXPECT_EQ(0, count) << c.name;
        EXPECT_TRUE(recycler.mTreeFolderArray.empty()) << c.name;
        EXPECT_EQ((std::vector<std::string>{
                          "E BANDREC_CLEAR_LOG: Index file " + index + " too large: " +
                                  std::to_string(kMaxIndexFileBytes + 1) + " bytes",
                          "E BANDREC_CLEAR_LOG: open file: " + index + " .error 27"}),
                  test::describedEvents())
                << c.name;
    }
}

// Of one reading's invalid lines the first 100 are reported one by one and the rest in one
// record at the end; the valid lines among them are taken all the same.
TEST_F(TopIndexReaderTest, InvalidLinesBeyondAHundredAreCounted) {
    static const struct {
        int invalid;
        const char* more;  // the closing record's count, or nullptr for none
    } kCases[] = {
            {99, nullptr},
            {100, nullptr},
            {101, "1"},
            {2000000, "1999900"},
    };
    const std::string a = folder(1), b = folder(2);
    for (const auto& c : kCases) {
        std::string bytes = a + "\r";
        // Two bytes for each invalid line plus room for `b`, so the two million lines are appended
        // without reallocating.
        bytes.reserve(bytes.size() + 2 * static_cast<size_t>(c.invalid) + 41);
        // The explicit length is needed: taken as a C string, "\0\r" would be empty.
        for (int i = 0; i < c.invalid; ++i) bytes.append("\0\r", 2);
        // Unterminated, yet as long as `a`, so it is kept.
        bytes += b;
        int count = -1;
        std::vector<std::string> list = readTop(bytes, posixFileSystem(), &count);
        EXPECT_EQ((std::vector<std::string>{a, b}), list) << c.invalid;
        EXPECT_EQ(2, count) << c.invalid;

        std::string index = topIndexPath(mRoot.path());
        std::vector<std::string> expected = expectedEvents(index, std::min(c.invalid, 100), 2);
        if (c.more != nullptr) {
            // The closing record goes before the total, as the reader finishes its invalid-line
            // report first. For 101 invalid lines that gives 100 single records, "Skip 1 more" and
            // then the total.
            expected.insert(expected.end() - 1, "E BANDREC_CLEAR_LOG: Skip " + std::string(c.more) +
                                                        " more invalid lines in " + index);
        }
        EXPECT_EQ(expected, test::describedEvents()) << c.invalid;
    }
}

TEST_F(TopIndexReaderTest, LongestRootIsReadWhole) {
    std::string root = mRoot.path() + "/";
    // 241 bytes plus the 14 of "/file_tree.txt" make the 255 asserted below. The temporary root's
    // path with its slash must be shorter than 241, or resize would cut it.
    root.resize(241, 'r');
    mRoot.addFolder(root.substr(mRoot.path().size() + 1));
    std::string index = topIndexPath(root);
    ASSERT_EQ(255u, index.size());
    std::string name = folder(1);
    mRoot.writeIndex(index.substr(mRoot.path().size() + 1), {name});
    test::resetEvents();
    bandrec_clear_log recycler;
    recycler.setLogRoot(root.c_str());

    EXPECT_EQ(1, recycler.readTopFolderTxtFile(&index[0]));
    EXPECT_EQ(std::vector<std::string>{name}, recycler.mTreeFolderArray);
}

TEST_F(TopIndexReaderTest, ReadErrorKeepsWhatWasTaken) {
    // Three whole lines in the first read; the fourth is cut by it and never completed.
    std::string bytes = joined(folders(6));
    // Each line takes 41 bytes with its CR, so 128 bytes hold three lines (123) and five bytes of
    // the fourth.
    test::ChunkedFileSystem failing(128, 1, EIO);
    int count = -1;
    EXPECT_EQ(folders(3), readTop(bytes, failing, &count));
    EXPECT_EQ(3, count);
    // The reader ignores the status of the reading, so the total is the only event and no record
    // tells of the EIO.
    EXPECT_EQ(expectedEvents(topIndexPath(mRoot.path()), 0, 3), test::describedEvents());
}

}  // namespace
}  // namespace bandrec
