// The index readers fed any bytes as an index file: the top index of a log root, or the index
// of a plain or of an EE log folder. Their results must match a plain model of the format, keep
// every entry within the path limit, and not depend on how the reads are cut.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "driver/type_list_members.h"
#include "fs/units.h"
#include "index/folder_index_reader.h"
#include "index/line_splitter.h"
#include "line_model.h"
#include "platform/repeated_records.h"
#include "support/memory_file_system.h"
#include "support/platform_recorder.h"

namespace bandrec {
namespace {

using fuzz::check;
using fuzz::ModelLine;
using fuzz::modelLines;

// The index files live in memory: nothing is written to disk, so an input costs microseconds.
// The folder path is as long as a temporary folder's would be.
const std::string& workDir() {
    static const std::string dir = "/tmp/bandrec_index_fuzz.a1b2c3";
    return dir;
}

test::MemoryFileSystem& memory() {
    static test::MemoryFileSystem* fileSystem = [] {
        auto* made = new test::MemoryFileSystem();
        for (const char* sub : {"/r", "/r/F1", "/r/F1_EE_2"}) made->addFolder(workDir() + sub);
        return made;
    }();
    return *fileSystem;
}

// How the reads of one input are cut: a few bytes at a time (short inputs only: every few bytes
// are a call through the seam, and a long input cut so finely meets no case a short one does
// not), inside a line, across lines, and at the readers' own size.
constexpr size_t kCuts[] = {1, 2, 3, 7, 31, 128, 200, kIndexBufferSize};
constexpr size_t kFineCutLimit = 64;  // the longest input cut finer than kShortestLongCut
constexpr size_t kShortestLongCut = 7;

void writeFile(const std::string& path, std::string_view bytes) {
    static std::string contents;  // kept: its room serves every input
    contents.assign(bytes);
    if (memory().writeFile(path, contents) < 0) abort();
}

void checkEntry(std::string_view entry) {
    check(!entry.empty() && entry.size() <= kMaxPathLength);
    check(entry.find('\r') == entry.npos && entry.find('\0') == entry.npos);
}

// The entries a reader must give for one input, in order. Kept from input to input: its texts
// keep their room, so that building the expectation allocates nothing once warmed up.
class Expected {
  public:
    void clear() { mCount = 0; }
    void add(std::string_view lead, std::string_view rest = {}) {
        if (mCount == mTexts.size()) mTexts.emplace_back();
        mTexts[mCount].assign(lead).append(rest);
        ++mCount;
    }
    size_t size() const { return mCount; }
    const std::string& back() const { return mTexts[mCount - 1]; }
    void pop() { --mCount; }
    // Compared where the reader keeps its list: no copy of the list.
    bool matches(const PathList& list) const {
        return list.size() == mCount && std::equal(list.begin(), list.end(), mTexts.begin());
    }

  private:
    std::vector<std::string> mTexts;
    size_t mCount = 0;
};

// A cut no shorter than the file never cuts a read: the cut read would repeat the whole one
// call for call.
bool cuts(size_t chunk, std::string_view bytes) {
    return chunk < bytes.size();
}

size_t recordCount() {
    size_t count = 0;
    test::visitEvents([&](const test::Event&) { ++count; });
    return count;
}

// The records since the last reset are those of two reads of the same file, one after the other:
// both must have logged the same texts in the same order.
void checkSameTextsTwice(size_t firstCount) {
    static std::vector<const std::string*> first;
    first.clear();
    size_t index = 0;
    test::visitEvents([&](const test::Event& event) {
        if (index < firstCount) {
            first.push_back(&event.text);
        } else {
            check(index - firstCount < firstCount && event.text == *first[index - firstCount]);
        }
        ++index;
    });
    check(index == 2 * firstCount);
}

// Reads cut at a size chosen per input. Unlike the tests' chunked file system it counts nothing,
// so that it can serve input after input.
class CutFileSystem : public FileSystemWrapper {
  public:
    explicit CutFileSystem(FileSystem& target) : FileSystemWrapper(target) {}
    void setCut(size_t cut) { mCut = cut; }
    ssize_t read(int fd, void* buffer, size_t count) override {
        return FileSystemWrapper::read(fd, buffer, std::min(count, mCut));
    }

  private:
    size_t mCut = kIndexBufferSize;
};

// The reads share one recycler each, as a run reads index after index with one: a state kept
// from an earlier input would part them from the model.
bandrec_clear_log& wholeReader() {
    static bandrec_clear_log* recycler = new bandrec_clear_log(memory());
    return *recycler;
}

CutFileSystem& cutFileSystem() {
    static CutFileSystem* fileSystem = new CutFileSystem(memory());
    return *fileSystem;
}

bandrec_clear_log& cutReader(size_t cut) {
    static bandrec_clear_log* recycler = new bandrec_clear_log(cutFileSystem());
    cutFileSystem().setCut(cut);
    return *recycler;
}

const std::string& rootPath() {
    static const std::string path = workDir() + "/r";
    return path;
}

int readTop(bandrec_clear_log& recycler, const Expected& expected) {
    static const std::string indexPath = rootPath() + "/file_tree.txt";
    static std::string index;  // the reader takes a writable path
    index = indexPath;
    recycler.setLogRoot(rootPath().c_str());
    const int count = recycler.readTopFolderTxtFile(&index[0]);
    check(count == static_cast<int>(recycler.mTreeFolderArray.size()));
    check(expected.matches(recycler.mTreeFolderArray));
    for (const auto& folder : recycler.mTreeFolderArray) {
        checkEntry(folder);
        check(folder.find("EE") == std::string_view::npos);
    }
    return count;
}

void checkTop(std::string_view bytes, size_t chunk) {
    static const std::string indexPath = rootPath() + "/file_tree.txt";
    writeFile(indexPath, bytes);

    static Expected expected;
    static std::vector<ModelLine> lines;
    expected.clear();
    modelLines(bytes, lines);
    long reference = -1;
    for (const ModelLine& line : lines) {
        if (!line.valid || line.text.find("EE") != line.text.npos) continue;
        long length = static_cast<long>(line.text.size());
        if (!line.complete && length < reference) continue;
        expected.add(line.text);
        if (reference < 0) reference = length;
    }

    // The whole read matches the model, and so does the cut one: the same list, and the same
    // log texts as the whole read.
    test::resetEvents();
    readTop(wholeReader(), expected);
    const size_t wholeRecords = recordCount();
    if (!cuts(chunk, bytes)) return;
    readTop(cutReader(chunk), expected);
    checkSameTextsTwice(wholeRecords);
}

struct FolderCounts {
    int count;
    size_t typed;
};

FolderCounts readFolder(bandrec_clear_log& recycler, const std::string& folder,
                        const Expected& expected) {
    recycler.setLogRoot(rootPath().c_str());
    FolderCounts result;
    result.count = recycler.readDumpFileFromTxtFile(folder.c_str());
    check(result.count == static_cast<int>(recycler.mDumpFileArray.size()));
    check(expected.matches(recycler.mDumpFileArray));
    for (const auto& entry : recycler.mDumpFileArray) checkEntry(entry);
    result.typed = 0;
    for (size_t id = 0; id < kTypeListCount; ++id) {
        for (const auto& entry : typeList(recycler, static_cast<TypeListId>(id))) {
            check(findLogType(entry) >= 0);
            ++result.typed;
        }
    }
    return result;
}

// Entries logged as of no known type, among the records from `from` on: a record each for the
// first kMaxRepeatedRecords, then one record that counts the rest.
size_t untypedSince(size_t from) {
    static const std::string kMore = "Skip ";
    size_t index = 0;
    size_t records = 0;
    size_t untyped = 0;
    test::visitEvents([&](const test::Event& event) {
        if (index++ < from) return;
        if (event.format == "find New type log file:%s.") {
            ++records;
            ++untyped;
        } else if (event.format == "Skip %d more new type log files in %s") {
            check(records == static_cast<size_t>(kMaxRepeatedRecords));
            untyped += strtoul(event.text.c_str() + kMore.size(), nullptr, 10);
        }
    });
    check(records <= static_cast<size_t>(kMaxRepeatedRecords));
    return untyped;
}

void checkFolder(std::string_view bytes, const std::string& folder, size_t chunk) {
    static const std::string indexPath[2] = {rootPath() + "/F1/file_tree.txt",
                                             rootPath() + "/F1_EE_2/file_tree.txt"};
    const bool ee = folder.find("_EE_") != folder.npos;
    writeFile(indexPath[ee], bytes);

    // Each entry stands for one valid line that holds a marker; in an EE folder the line's
    // lead, the folder path before its "_EE_", is replaced by the whole folder path.
    const size_t lead = folder.find("_EE_");
    static Expected expected;
    static std::vector<ModelLine> lines;
    expected.clear();
    modelLines(bytes, lines);
    for (const ModelLine& line : lines) {
        if (!line.valid) continue;
        if (line.text.find(".dmp.dmp") == line.text.npos &&
            line.text.find(".bin.bin") == line.text.npos &&
            line.text.find(".tmp") == line.text.npos) {
            continue;
        }
        if (lead == std::string::npos) {
            expected.add(line.text);
            continue;
        }
        if (line.text.size() < lead) continue;
        expected.add(folder, line.text.substr(lead));
        if (expected.back().size() > kMaxPathLength) expected.pop();
    }

    // The whole read matches the model, and so does the cut one, down to the typed entries.
    test::resetEvents();
    const FolderCounts whole = readFolder(wholeReader(), folder, expected);
    const size_t wholeRecords = recordCount();
    const size_t untyped = untypedSince(0);
    check(whole.typed + untyped == expected.size());
    if (!cuts(chunk, bytes)) return;
    const FolderCounts cut = readFolder(cutReader(chunk), folder, expected);
    check(cut.count == whole.count && cut.typed == whole.typed);
    check(cut.typed + untypedSince(wholeRecords) == expected.size());
}

}  // namespace
}  // namespace bandrec

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bandrec;
    static const std::string plainFolder = workDir() + "/r/F1";
    static const std::string eeFolder = workDir() + "/r/F1_EE_2";
    if (size == 0) return 0;
    // The first byte chooses the reader and how its reads are cut; the rest is the index file.
    // One reader a run keeps an input to a few reads.
    const uint8_t choice = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t chunk = kCuts[(choice / 3) % std::size(kCuts)];
    if (chunk < kShortestLongCut && bytes.size() > kFineCutLimit) chunk = kShortestLongCut;
    switch (choice % 3) {
        case 0:
            checkTop(bytes, chunk);
            break;
        case 1:
            checkFolder(bytes, plainFolder, chunk);
            break;
        default:
            checkFolder(bytes, eeFolder, chunk);
    }
    // Nothing the input made stays allocated, or libFuzzer would look for a leak every time.
    test::resetEvents();
    return 0;
}
