#include "index/folder_index_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "fs/units.h"
#include "support/chunked_file_system.h"
#include "support/faulty_file_system.h"
#include "support/path_lists.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using namespace std::string_literals;
using test::TempLogRoot;

// A trace-file line of exactly `length` bytes ending in `marker`, told apart by `i`.
std::string trace(int i, const std::string& marker = ".dmp.dmp", size_t length = 40) {
    // The prefix takes 21 bytes and "1_" two more, so trace(1) gets 9 'x' and its 8-byte marker to
    // make 40. A length too small for prefix and marker would cut into the number, and the lines
    // would no longer differ.
    std::string line = "/data/log/F/BRLog_PS_" + std::to_string(i) + "_";
    line.resize(length - marker.size(), 'x');
    return line + marker;
}

// A CR ends a line in the index. Without the final one, the last line is ended by the end of the
// file alone and has to be taken all the same.
std::string joined(const std::vector<std::string>& lines, bool finalCr = true) {
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i];
        if (i + 1 < lines.size() || finalCr) bytes += '\r';
    }
    return bytes;
}

std::vector<std::string> traces(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(trace(i, i % 3 == 2 ? ".tmp" : ".dmp.dmp"));
    return lines;
}

// Spelled out here instead of read from kTypeLists, so that a changed text or order there fails
// the comparison. Position i has to mean the same type here, in typeLists() and in the numbers
// findLogType returns.
const char* const kCountFormats[kLogTypeCount] = {
        "mPSArray Array size:%d.",       "mL1Array Array size:%d.",
        "mDAKArray Array size:%d.",      "mASTL1Array Array size:%d.",
        "mDMDSPMLTArray Array size:%d.", "mMD2GMLTArray Array size:%d.",
        "mMALMOASMArray Array size:%d.", "mFDDSPMLTArray Array size:%d.",
        "mLTEExtMDArray Array size:%d.", "mEMDArray Array size:%d.",
};

// The ten type lists, in the order of the count lines.
std::vector<const PathList*> typeLists(const bandrec_clear_log& recycler) {
    return {&recycler.mPSArray,       &recycler.mL1Array,       &recycler.mDAKArray,
            &recycler.mASTL1Array,    &recycler.mDMDSPMLTArray, &recycler.mMD2GMLTArray,
            &recycler.mMALMOASMArray, &recycler.mFDDSPMLTArray, &recycler.mLTEExtMDArray,
            &recycler.mEMDArray};
}

// What a read that opened its index logs: errors first, then the parse count, the entries that
// match no type and the ten count lines.
std::vector<std::string> expectedEvents(const std::vector<std::string>& errors, size_t count,
                                        const std::vector<std::string>& unknown,
                                        const std::vector<size_t>& typeCounts) {
    // The order is that of readFolderIndex: invalid lines are reported while the file is read and
    // right after it, unknown types while the entries are sorted, and the counts last.
    std::vector<std::string> events;
    for (const auto& e : errors) events.push_back("E BANDREC_CLEAR_LOG: " + e);
    events.push_back("I BANDREC_CLEAR_LOG: Parser .dmp/.bin/.tmp files array size:" +
                     std::to_string(count) + " from file_tree.txt.");
    for (const auto& u : unknown) {
        events.push_back("E BANDREC_CLEAR_LOG: find New type log file:" + u + ".");
    }
    // typeCounts needs a number for each type, zeros included, because a type without files still
    // logs its count line.
    for (size_t i = 0; i < kLogTypeCount; ++i) {
        std::string line = kCountFormats[i];
        line.replace(line.find("%d"), 2, std::to_string(typeCounts[i]));
        events.push_back("I BANDREC_CLEAR_LOG: " + line);
    }
    return events;
}

// Fills the full list and the first and last type lists. After a successful reading none of these
// may remain; after a refused one all three must.
void fillStale(bandrec_clear_log* recycler) {
    recycler->mDumpFileArray.push_back("stale");
    recycler->mPSArray.push_back("stale");
    recycler->mEMDArray.push_back("stale");
}

// GoogleTest builds a new fixture for each test, so tests share no folders. Within one test,
// repeated calls of readFolder work on the same root.
class FolderIndexReaderTest : public ::testing::Test {
  protected:
    void SetUp() override { test::resetEvents(); }

    // Reads `bytes` as the index of the folder `relative` with a recycler holding stale entries.
    std::vector<std::string> readFolder(const std::string& relative, const std::string& bytes,
                                        FileSystem& fileSystem, int* count) {
        // The folder and its index may exist from an earlier call: the alignment test calls this
        // over a hundred times for "F", and each reading must see the new bytes alone.
        std::string folder = mRoot.addFolder(relative);
        mRoot.writeBytes(relative + "/file_tree.txt", bytes);
        test::resetEvents();
        bandrec_clear_log recycler(fileSystem);
        // readDumpFileFromTxtFile opens the folder from this root downwards, so the root has to be
        // set before the call.
        recycler.setLogRoot(mRoot.path().c_str());
        fillStale(&recycler);
        *count = recycler.readDumpFileFromTxtFile(folder.c_str());
        // The recycler ends with this call, so the entries are handed out as strings of their own.
        return test::strings(recycler.mDumpFileArray);
    }

    TempLogRoot mRoot;
};

// A line dropped for want of a marker appears in neither `entries` nor `invalid`: it is passed
// over without a record.
struct FolderCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> entries;
    int invalid;  // lines reported as invalid
};

// Only CR separates lines, so after "\r\n" the LF becomes the first byte of the next line, and a
// last lone LF is a line without marker. Empty lines between CRs are neither entries nor invalid.
// Validity is checked before the marker: the line of 400 'y' counts as invalid though it has no
// marker. 248 'x' and an 8-byte marker make 256, one byte too many. The s suffix keeps the bytes
// after a NUL, which a plain literal would lose.
std::vector<FolderCase> folderCases() {
    const std::string a = trace(1), b = trace(2, ".bin.bin"), c = trace(3, ".tmp");
    const std::string plain = "/data/log/F/BRLog_PS_4.dmp";
    // 255 bytes is the most a line may have; the case of 256 below is its counterpart.
    const std::string longest = trace(5, ".dmp.dmp", 255);
    return {
            {"fixed 40-byte lines", joined(traces(9)), traces(9), 0},
            {"no final CR", joined(traces(9), false), traces(9), 0},
            {"doubled and leading CRs",
             "\r\r" + a + "\r\r" + b + "\r\r\r" + c + "\r\r",
             {a, b, c},
             0},
            {"CR LF", a + "\r\n" + b + "\r\n", {a, "\n" + b}, 0},
            {"line without marker between two", joined({a, plain, b}), {a, b}, 0},
            {"last line without marker, no CR", joined({a, b, plain}, false), {a, b}, 0},
            {"short last line with marker, no CR",
             joined({a, "BRLog_PS.tmp"}, false),
             {a, "BRLog_PS.tmp"},
             0},
            {"a line twice", joined({a, a}), {a, a}, 0},
            {"longest valid line", joined({longest, a}), {longest, a}, 0},
            {"lines over 255 bytes",
             joined({a, std::string(248, 'x') + ".dmp.dmp", b, std::string(400, 'y')}) +
                     std::string(300, 'z') + ".tmp",
             {a, b},
             3},
            {"NUL bytes", joined({a, "/data/log/F\0/BRLog_PS_1.tmp"s, b, "\0"s}), {a, b}, 2},
            {"empty", "", {}, 0},
            {"only CRs", "\r\r", {}, 0},
            {"no line with a marker", joined({plain, "/data/log/F/BRLog_L1_1.bin"}), {}, 0},
    };
}

// Leading CRs add no line, so they move every 128-byte read boundary to every place in the
// lines: before, inside and right after each line and its CR.
TEST_F(FolderIndexReaderTest, LinesAtEveryAlignment) {
    std::string index = mRoot.at("F/file_tree.txt");
    for (const FolderCase& c : folderCases()) {
        // One record for each invalid line; the cases stay far below the 100 after which lines are
        // merely counted.
        std::vector<std::string> errors(static_cast<size_t>(c.invalid),
                                        "Skip invalid line in " + index);
        std::vector<size_t> typeCounts(kLogTypeCount, 0);
        typeCounts[0] = c.entries.size();  // every line above names a BRLog_PS file
        // A shift of 128 fills one whole read with CRs, so the first line then starts a read of
        // its own, as it does with no shift.
        for (size_t shift = 0; shift <= 128; ++shift) {
            int count = -1;
            std::vector<std::string> list =
                    readFolder("F", std::string(shift, '\r') + c.bytes, posixFileSystem(), &count);
            EXPECT_EQ(c.entries, list) << c.name << ", shifted by " << shift;
            EXPECT_EQ(static_cast<int>(c.entries.size()), count) << c.name << ", " << shift;
            EXPECT_EQ(expectedEvents(errors, c.entries.size(), {}, typeCounts),
                      test::describedEvents())
                    << c.name << ", shifted by " << shift;
        }
        // With reads of 1 or 37 bytes a 40-byte line never arrives whole, so it must be put
        // together from several reads, and a short read must not pass for the end of the file.
        for (size_t size : {1, 37}) {
            test::ChunkedFileSystem chunked(size);
            int count = -1;
            EXPECT_EQ(c.entries, readFolder("F", c.bytes, chunked, &count))
                    << c.name << ", reads of " << size;
        }
    }
}

TEST(FolderIndexLines, MarkersAnywhereInTheLine) {
    static const struct {
        const char* line;
        bool accepted;
    } kCases[] = {
            {"a/BRLog_PS_1.dmp.dmp", true},
            {"a/BRLog_PS_1.dmp", false},
            {"a/x.tmp", true},
            {"a/BRLog_PS_1.dmp.tmp", true},
            {"a/x.bin.bin", true},
            {"a/x.bin", false},
            {"a/x.TMP", false},
            {"a.tmp/x", true},
            {"a/x.dmp.bin", false},
            {"", false},
    };
    // The search heeds case, and the doubled endings must match as a whole: ".dmp.bin" is refused,
    // while ".dmp.tmp" passes because it holds ".tmp".
    for (const auto& c : kCases) EXPECT_EQ(c.accepted, holdsFileMarker(c.line)) << c.line;
}

// Every name but "BRLog" itself holds "BRLog", and "ExtBRLog_" holds it too: the first name
// of the table that an entry holds, its folder part included, decides.
TEST_F(FolderIndexReaderTest, LogTypesByFirstNameInTableOrder) {
    static const struct {
        const char* line;
        int type;  // index of the count line, -1 for an unknown type
    } kCases[] = {
            {"a/BRLog_PS_1.dmp.dmp", 0},       {"a/BRLog_L1_3.bin.bin", 1},
            {"a/BRLog_DAK_1.tmp", 2},          {"a/BRLog_ASTL1_1.dmp.dmp", 3},
            {"a/BRLog_DMDSPMLT_1.dmp.dmp", 4}, {"a/BRLog_MD2GMLT_1.dmp.dmp", 5},
            {"a/BRLog_MALMOASM_1.dmp.dmp", 6}, {"a/BRLog_FDDSPMLT_1.dmp.dmp", 7},
            {"a/ExtBRLog_1.tmp", 8},           {"a/BRLog_1.dmp.dmp", 9},
            {"a/trace_1.dmp.dmp", -1},         {"BRLog1/trace_1.dmp.dmp", 9},
            {"a/ExtBRLog_PS_1.tmp", 0},        {"a/ExtBRLog_ASTL1_2.tmp", 3},
            {"BRLog_L1/BRLog_PS_2.tmp", 0},    {"a/brlog_PS_1.tmp", -1},
            {"a/BRLog_PS_1.dmp.dmp", 0},
    };
    // Place in the table decides, not place in the text: "BRLog_L1/BRLog_PS_2.tmp" is type 0
    // although the L1 name stands first. The last case repeats the first, so type 0 expects four
    // entries, the repeated one included.
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> expected(kLogTypeCount);
    std::vector<std::string> unknown;
    for (const auto& c : kCases) {
        lines.push_back(c.line);
        if (c.type < 0) {
            unknown.push_back(c.line);
        } else {
            expected[static_cast<size_t>(c.type)].push_back(c.line);
        }
        EXPECT_EQ(c.type, findLogType(c.line)) << c.line;
    }
    std::string folder = mRoot.addFolder("F");
    mRoot.writeIndex("F/file_tree.txt", lines);
    test::resetEvents();
    bandrec_clear_log recycler;
    recycler.setLogRoot(mRoot.path().c_str());
    fillStale(&recycler);

    // The return value counts the entries in mDumpFileArray, so the two of unknown type are
    // included and the sum of the ten type counts is two less.
    EXPECT_EQ(static_cast<int>(lines.size()), recycler.readDumpFileFromTxtFile(folder.c_str()));

    EXPECT_EQ(lines, recycler.mDumpFileArray) << "unknown types stay listed";
    std::vector<size_t> typeCounts;
    auto lists = typeLists(recycler);
    for (size_t i = 0; i < kLogTypeCount; ++i) {
        EXPECT_EQ(expected[i], *lists[i]) << kCountFormats[i];
        typeCounts.push_back(expected[i].size());
    }
    EXPECT_EQ(expectedEvents({}, lines.size(), unknown, typeCounts), test::describedEvents());
    auto events = test::events();
    // 1 parse record, 2 unknown entries and 10 counts make 13. The test has to stop here on a
    // mismatch, since the checks below index into the events.
    ASSERT_EQ(1 + unknown.size() + kLogTypeCount, events.size());
    // describedEvents() compares finished texts; these checks see the format and priority passed
    // to the log, so a message formatted beforehand would fail.
    EXPECT_EQ("Parser .dmp/.bin/.tmp files array size:%d from file_tree.txt.", events[0].format);
    EXPECT_EQ("find New type log file:%s.", events[1].format);
    EXPECT_EQ(VTLOG_ERROR, events[1].priority);
    for (size_t i = 0; i < kLogTypeCount; ++i) {
        EXPECT_EQ(kCountFormats[i], events[1 + unknown.size() + i].format);
        EXPECT_EQ(VTLOG_INFO, events[1 + unknown.size() + i].priority);
    }
}

// The reader reached without a recycler fills the lists its caller names, by type list, and
// leaves them alone when the index does not open.
TEST_F(FolderIndexReaderTest, FreeReaderFillsTheCallersLists) {
    std::string folder = mRoot.addFolder("F");
    unique_fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir.ok());
    PathList entries{"stale"};
    PathList byType[kTypeListCount];
    FolderIndexLists lists{&entries, {}};
    for (size_t id = 0; id < kTypeListCount; ++id) {
        lists.byType[id] = &byType[id];
        byType[id].push_back("stale");
    }

    EXPECT_EQ(0, readFolderIndex(posixFileSystem(), dir.get(), folder.c_str(), lists));
    EXPECT_EQ(PathList{"stale"}, entries) << "no index";
    EXPECT_EQ(PathList{"stale"}, byType[kEMD]) << "no index";

    const std::vector<std::string> lines = {"a/BRLog_L1_3.bin.bin", "a/trace_1.dmp.dmp",
                                            "a/ExtBRLog_1.tmp", "a/BRLog_ASTL1_4.tmp"};
    mRoot.writeIndex("F/file_tree.txt", lines);
    EXPECT_EQ(4, readFolderIndex(posixFileSystem(), dir.get(), folder.c_str(), lists));
    EXPECT_EQ(lines, entries);
    for (size_t id = 0; id < kTypeListCount; ++id) {
        std::vector<std::string> expected;
        if (id == kL1) expected = {"a/BRLog_L1_3.bin.bin"};
        if (id == kASTL1) expected = {"a/BRLog_ASTL1_4.tmp"};
        if (id == kLTEExtMD) expected = {"a/ExtBRLog_1.tmp"};
        EXPECT_EQ(expected, byType[id]) << kTypeLists[id].member;
    }
}

// An index that cannot be opened leaves every list as an earlier folder left it.
TEST_F(FolderIndexReaderTest, IndexThatCannotBeOpenedIsSilent) {
    // A second root holds a good index for the link to point at. Were the link followed, the
    // reading would return 1 and replace the stale entries.
    TempLogRoot target;
    std::string real = target.writeIndex("file_tree.txt", {trace(1)});
    std::string longFolder = mRoot.path() + "/";
    // With the 14 characters of "/file_tree.txt" this makes an index path of 256, one more than
    // kMaxPathLength.
    longFolder.resize(242, 'l');
    static const char* const kCases[] = {"missing", "link", "fifo", "folder", "folder path of 242"};
    for (const char* kase : kCases) {
        std::string name = kase;
        std::string folder = mRoot.addFolder(name);
        if (name == "link") mRoot.addLink(name + "/file_tree.txt", real);
        if (name == "fifo") {
            ASSERT_EQ(0, mkfifo((folder + "/file_tree.txt").c_str(), 0644));
        }
        if (name == "folder") mRoot.addFolder(name + "/file_tree.txt");
        if (name == "folder path of 242") {
            // The helpers take names relative to the root, hence the cut. This folder gets a
            // readable index with one good line, so its length is the one reason left for refusing
            // it.
            folder = mRoot.addFolder(longFolder.substr(mRoot.path().size() + 1));
            mRoot.writeIndex(folder.substr(mRoot.path().size() + 1) + "/file_tree.txt", {trace(1)});
        }
        test::resetEvents();
        bandrec_clear_log recycler;
        recycler.setLogRoot(mRoot.path().c_str());
        fillStale(&recycler);

        EXPECT_EQ(0, recycler.readDumpFileFromTxtFile(folder.c_str())) << name;

        EXPECT_TRUE(test::events().empty()) << name;
        EXPECT_EQ(PathList{"stale"}, recycler.mDumpFileArray) << name;
        EXPECT_EQ(PathList{"stale"}, recycler.mPSArray) << name;
        EXPECT_EQ(PathList{"stale"}, recycler.mEMDArray) << name;
    }
}

// A folder index larger than 64 MiB is refused from its size alone: its one record, no read,
// and every list as an earlier folder left it.
TEST_F(FolderIndexReaderTest, IndexOverTheSizeLimitIsNotRead) {
    std::string folder = mRoot.addFolder("F");
    // 2 to the power of 40, the 1099511627776 of the record below. The shift needs a 64-bit
    // operand, as it exceeds the width of an int.
    std::string index = mRoot.addFile("F/file_tree.txt", int64_t{1} << 40);
    test::resetEvents();
    test::ChunkedFileSystem counting(kIndexBufferSize);
    bandrec_clear_log recycler(counting);
    recycler.setLogRoot(mRoot.path().c_str());
    fillStale(&recycler);

    EXPECT_EQ(0, recycler.readDumpFileFromTxtFile(folder.c_str()));

    EXPECT_EQ(0, counting.reads());
    EXPECT_EQ(std::vector<std::string>{"E BANDREC_CLEAR_LOG: Index file " + index +
                                       " too large: 1099511627776 bytes"},
              test::describedEvents());
    EXPECT_EQ(PathList{"stale"}, recycler.mDumpFileArray);
    EXPECT_EQ(PathList{"stale"}, recycler.mPSArray);
    EXPECT_EQ(PathList{"stale"}, recycler.mEMDArray);
}

// A folder index that grows past the largest index a run reads after its open (sparse, to 15
// TiB) is read to just past that size: the reading answers as one refused at open, with the
// record of the bytes read, and keeps none of its entries.
TEST_F(FolderIndexReaderTest, IndexGrownAfterItsOpenIsReadToTheSizeLimitOnly) {
    std::string folder = mRoot.addFolder("F");
    std::string index = mRoot.writeBytes("F/file_tree.txt", joined(traces(3)));
    test::FaultyFileSystem growing;
    growing.beforeRead("file_tree.txt",
                       [&] { EXPECT_EQ(0, truncate(index.c_str(), off_t{15} << 40)); });
    bandrec_clear_log recycler(growing);
    recycler.setLogRoot(mRoot.path().c_str());
    fillStale(&recycler);
    test::resetEvents();

    EXPECT_EQ(0, recycler.readDumpFileFromTxtFile(folder.c_str()));

    EXPECT_EQ(std::vector<std::string>{"E BANDREC_CLEAR_LOG: Index file " + index + " too large: " +
                                       std::to_string(kMaxIndexFileBytes + 1) + " bytes"},
              test::describedEvents());
    EXPECT_TRUE(recycler.mDumpFileArray.empty());
    for (const PathList* list : typeLists(recycler)) EXPECT_TRUE(list->empty());
}

// Lines that cannot be read and lines whose rewritten entry would not fit share one count per
// reading: the first 100 get a record each, the rest one record before the count lines. The
// next reading counts afresh.
TEST_F(FolderIndexReaderTest, InvalidLinesBeyondAHundredAreCounted) {
    std::string base = mRoot.at("F1");
    std::string folder = mRoot.addFolder("F1_EE_1");
    std::string index = folder + "/file_tree.txt";
    const std::string entryLine = base + "/BRLog_PS_1.dmp.dmp";
    // A line of 255 bytes whose entry, with "_EE_1" in place of nothing, would not fit.
    std::string tooLong = base + "/BRLog_PS_";
    // The entry would be this line plus the 5 characters of "_EE_1": 255 + 5 = 260, over the limit
    // of 255.
    tooLong.resize(kMaxLineLength - 4, 'g');
    tooLong += ".tmp";
    std::string bytes = joined({entryLine, tooLong});
    const int kNul = 2000000;
    bytes.reserve(bytes.size() + 2 * kNul + entryLine.size());
    // The explicit length of 2 is needed because append would otherwise stop at the NUL and add
    // nothing.
    for (int i = 0; i < kNul; ++i) bytes.append("\0\r", 2);
    // A good line after all the invalid ones shows that reading goes on once single records have
    // stopped.
    bytes += entryLine;
    mRoot.writeBytes("F1_EE_1/file_tree.txt", bytes);
    test::resetEvents();
    bandrec_clear_log recycler;
    recycler.setLogRoot(mRoot.path().c_str());

    const std::string entry = folder + "/BRLog_PS_1.dmp.dmp";
    std::vector<std::string> errors(100, "Skip invalid line in " + index);
    // 2000000 NUL lines and the one too long make 2000001 invalid lines; less the 100 reported
    // singly, 1999901 remain.
    errors.push_back("Skip 1999901 more invalid lines in " + index);
    std::vector<size_t> typeCounts(kLogTypeCount, 0);
    typeCounts[0] = 2;
    // The same recycler reads twice. Two entries, not four, show that the lists were emptied in
    // between, and equal records show that the count of invalid lines began again.
    for (int reading = 1; reading <= 2; ++reading) {
        EXPECT_EQ(2, recycler.readDumpFileFromTxtFile(folder.c_str())) << reading;
        EXPECT_EQ((PathList{entry, entry}), recycler.mDumpFileArray) << reading;
        EXPECT_EQ(expectedEvents(errors, 2, {}, typeCounts), test::describedEvents()) << reading;
        test::resetEvents();
    }
}

// Entries of no known type: the first 100 of a reading get a record each, the rest one INFO
// record after them and before the count lines; they all stay listed. The next reading counts
// afresh.
TEST_F(FolderIndexReaderTest, NewTypesBeyondAHundredAreCounted) {
    static const struct {
        int untyped;
        int typed;  // "BRLog_PS" entries, one after every untyped one while they last
        int heldBack;
    } kCases[] = {{100, 3, 0}, {101, 0, 1}, {2500, 40, 2400}};
    for (const auto& c : kCases) {
        const std::string name = "F" + std::to_string(c.untyped);
        const std::string folder = mRoot.addFolder(name);
        const std::string index = folder + "/file_tree.txt";
        std::vector<std::string> lines;
        std::vector<std::string> unknown;
        for (int i = 0; i < c.untyped; ++i) {
            lines.push_back(folder + "/trace_" + std::to_string(i) + ".dmp.dmp");
            if (i < 100) unknown.push_back(lines.back());
            if (i < c.typed) lines.push_back(trace(i));
        }
        mRoot.writeIndex(name + "/file_tree.txt", lines);
        bandrec_clear_log recycler;
        recycler.setLogRoot(mRoot.path().c_str());

        std::vector<size_t> typeCounts(kLogTypeCount, 0);
        typeCounts[0] = static_cast<size_t>(c.typed);
        std::vector<std::string> expected = expectedEvents({}, lines.size(), unknown, typeCounts);
        if (c.heldBack > 0) {
            expected.insert(expected.begin() + 1 + 100,
                            "I BANDREC_CLEAR_LOG: Skip " + std::to_string(c.heldBack) +
                                    " more new type log files in " + index);
        }
        for (int reading = 1; reading <= 2; ++reading) {
            test::resetEvents();
            EXPECT_EQ(static_cast<int>(lines.size()),
                      recycler.readDumpFileFromTxtFile(folder.c_str()))
                    << c.untyped;
            EXPECT_EQ(lines, recycler.mDumpFileArray) << c.untyped;
            EXPECT_EQ(expected, test::describedEvents()) << c.untyped << " reading " << reading;
        }
    }
}

// The other side of the limit from the folder of 242 characters above: a path of exactly
// kMaxIndexedFolderLength is still read.
TEST_F(FolderIndexReaderTest, LongestFolderPathIsRead) {
    std::string folder = mRoot.path() + "/";
    folder.resize(kMaxIndexedFolderLength, 'l');
    std::string relative = folder.substr(mRoot.path().size() + 1);
    mRoot.addFolder(relative);
    mRoot.writeIndex(relative + "/file_tree.txt", {trace(1)});
    bandrec_clear_log recycler;
    recycler.setLogRoot(mRoot.path().c_str());

    EXPECT_EQ(1, recycler.readDumpFileFromTxtFile(folder.c_str()));
    EXPECT_EQ(PathList{trace(1)}, recycler.mDumpFileArray);
}

// In a folder whose path holds "_EE_", the folder path before its first "_EE_" is replaced by
// the whole folder path, whatever the line holds there.
TEST_F(FolderIndexReaderTest, EEFolderRewritesItsLines) {
    std::string base = mRoot.at("F1");
    // Far more than 63 characters from the first "_EE_" on.
    std::string relative = "F1_EE_2_EE_" + std::string(80, 'e');
    std::string folder = mRoot.addFolder(relative);
    std::string index = folder + "/file_tree.txt";
    // `fits` is exactly `room` long, so its entry reaches 255. `tooLong` has 11 + (room - 14) + 4
    // = room + 1 characters and its entry would reach 256. The temporary root must be short enough
    // to leave `room` at 15 or more, or the names would be cut.
    size_t room = kMaxPathLength - folder.size();  // what an entry may add to the folder path
    std::string fits = "/BRLog_DAK_";
    fits.resize(room - 4, 'f');
    fits += ".tmp";
    std::string tooLong = "/BRLog_DAK_" + std::string(room - 14, 'g') + ".tmp";
    ASSERT_EQ(room + 1, tooLong.size());
    // "x.tmp" is shorter than the part to be replaced and so invalid, like the entry of 256. The
    // fifth line lacks the last character of `base`, so its slash falls within the replaced part.
    mRoot.writeIndex(
            relative + "/file_tree.txt",
            {base + "/BRLog_PS_1.dmp.dmp", "x.tmp", base + fits, base + tooLong,
             base.substr(0, base.size() - 1) + "/BRLog_L1_1.tmp", base + "/trace_1.bin.bin"});
    test::resetEvents();
    bandrec_clear_log recycler;
    recycler.setLogRoot(mRoot.path().c_str());

    EXPECT_EQ(4, recycler.readDumpFileFromTxtFile(folder.c_str()));

    // The third entry has no slash after the folder: characters are replaced by count, without
    // comparing them with the folder path.
    PathList expected{folder + "/BRLog_PS_1.dmp.dmp", folder + fits, folder + "BRLog_L1_1.tmp",
                      folder + "/trace_1.bin.bin"};
    EXPECT_EQ(expected, recycler.mDumpFileArray);
    EXPECT_EQ(kMaxPathLength, recycler.mDumpFileArray[1].size());
    EXPECT_EQ((PathList{expected[0]}), recycler.mPSArray);
    EXPECT_EQ((PathList{expected[1]}), recycler.mDAKArray);
    EXPECT_EQ((PathList{expected[2]}), recycler.mL1Array) << "the type is read from the entry";
    std::vector<size_t> typeCounts{1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expectedEvents(std::vector<std::string>(2, "Skip invalid line in " + index), 4,
                             {expected[3]}, typeCounts),
              test::describedEvents());
}

// In an EE folder's index a line stands for the folder path in front of the first "_EE_", L
// characters: a marked line of exactly L characters is that part whole, and its entry is the
// folder path itself; a line of L - 1 characters cannot stand for it and is an invalid line.
TEST_F(FolderIndexReaderTest, EELineOfTheLeadLengthIsTheFolderItself) {
    const std::string folder = mRoot.addFolder("BRLog_PS_EE_1");
    const std::string index = folder + "/file_tree.txt";
    const size_t lead = folder.find("_EE_");
    const std::string ofLead = std::string(lead - 4, 'z') + ".tmp";
    const std::string shorter = std::string(lead - 5, 'y') + ".tmp";
    mRoot.writeIndex("BRLog_PS_EE_1/file_tree.txt", {shorter, ofLead});
    test::resetEvents();
    bandrec_clear_log recycler;
    recycler.setLogRoot(mRoot.path().c_str());

    EXPECT_EQ(1, recycler.readDumpFileFromTxtFile(folder.c_str()));

    EXPECT_EQ(PathList{folder}, recycler.mDumpFileArray);
    EXPECT_EQ(PathList{folder}, recycler.mPSArray);
    std::vector<size_t> typeCounts{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expectedEvents({"Skip invalid line in " + index}, 1, {}, typeCounts),
              test::describedEvents());
}

TEST_F(FolderIndexReaderTest, ReadErrorKeepsWhatWasTaken) {
    std::string bytes = joined(traces(6));
    // One read of 128 bytes succeeds, then EIO. It holds three lines of 41 bytes with their CRs,
    // 123 in all, and 5 bytes of the fourth, which hold no marker and add nothing. readFolderIndex
    // ignores the failure and returns the 3 entries it has.
    test::ChunkedFileSystem failing(128, 1, EIO);
    int count = -1;
    EXPECT_EQ(std::vector<std::string>(traces(3)), readFolder("F", bytes, failing, &count));
    EXPECT_EQ(3, count);
}

}  // namespace
}  // namespace bandrec
