// The index readers fed any bytes as an index file: the top index of a log root, or the index
// of a plain or of an EE log folder. Their results must match a plain model of the format, keep
// every entry within the path limit, and not depend on how the reads are cut.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "fs/units.h"
#include "index/folder_index_reader.h"
#include "index/line_splitter.h"
#include "line_model.h"
#include "support/chunked_file_system.h"
#include "support/memory_file_system.h"
#include "support/path_lists.h"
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

// How the reads of one input are cut: byte by byte (short inputs only: every byte is a call
// through the seam), inside a line, across lines, and at the readers' own size.
constexpr size_t kCuts[] = {1, 2, 3, 7, 31, 128, 200, kIndexBufferSize};
constexpr size_t kByteByByteLimit = 64;

void writeFile(const std::string& path, std::string_view bytes) {
    if (memory().writeFile(path, std::string(bytes)) < 0) abort();
}

void checkEntry(const std::string& entry) {
    check(!entry.empty() && entry.size() <= kMaxPathLength);
    check(entry.find('\r') == std::string::npos && entry.find('\0') == std::string::npos);
}

struct TopResult {
    int count;
    PathList folders;
    std::vector<std::string> texts;  // of the records logged
};

TopResult readTop(FileSystem& fs, const std::string& root) {
    test::resetEvents();
    bandrec_clear_log recycler(fs);
    recycler.setLogRoot(root.c_str());
    std::string index = root + "/file_tree.txt";
    TopResult result;
    result.count = recycler.readTopFolderTxtFile(&index[0]);
    result.folders = recycler.mTreeFolderArray;
    test::visitEvents([&](const test::Event& event) { result.texts.push_back(event.text); });
    return result;
}

void checkTop(std::string_view bytes, size_t chunk) {
    const std::string root = workDir() + "/r";
    writeFile(root + "/file_tree.txt", bytes);

    std::vector<std::string> expected;
    long reference = -1;
    for (const ModelLine& line : modelLines(bytes)) {
        if (!line.valid || line.text.find("EE") != std::string::npos) continue;
        long length = static_cast<long>(line.text.size());
        if (!line.complete && length < reference) continue;
        expected.push_back(line.text);
        if (reference < 0) reference = length;
    }

    const TopResult whole = readTop(memory(), root);
    check(whole.count == static_cast<int>(whole.folders.size()));
    check(whole.folders == expected);
    for (const auto& folder : whole.folders) {
        checkEntry(folder);
        check(folder.find("EE") == std::string::npos);
    }
    test::ChunkedFileSystem chunked(memory(), chunk);
    const TopResult cut = readTop(chunked, root);
    check(cut.count == whole.count && cut.folders == whole.folders);
    check(cut.texts == whole.texts);
}

struct FolderResult {
    int count;
    PathList entries;
    size_t typed;
    size_t untyped;  // entries logged as of no known type
};

FolderResult readFolder(FileSystem& fs, const std::string& folder) {
    test::resetEvents();
    bandrec_clear_log recycler(fs);
    recycler.setLogRoot((workDir() + "/r").c_str());
    FolderResult result;
    result.count = recycler.readDumpFileFromTxtFile(folder.c_str());
    result.entries = recycler.mDumpFileArray;
    result.typed = 0;
    for (const PathList* list :
         {&recycler.mPSArray, &recycler.mL1Array, &recycler.mDAKArray, &recycler.mDMDSPMLTArray,
          &recycler.mMD2GMLTArray, &recycler.mMALMOASMArray, &recycler.mFDDSPMLTArray,
          &recycler.mASTL1Array, &recycler.mLTEExtMDArray, &recycler.mEMDArray}) {
        for (const auto& entry : *list) {
            check(findLogType(entry) >= 0);
            ++result.typed;
        }
    }
    result.untyped = 0;
    test::visitEvents([&](const test::Event& event) {
        if (event.format == "find New type log file:%s.") ++result.untyped;
    });
    return result;
}

void checkFolder(std::string_view bytes, const std::string& folder, size_t chunk) {
    writeFile(folder + "/file_tree.txt", bytes);

    // Each entry stands for one valid line that holds a marker; in an EE folder the line's
    // lead, the folder path before its "_EE_", is replaced by the whole folder path.
    const size_t lead = folder.find("_EE_");
    std::vector<std::string> expected;
    for (const ModelLine& line : modelLines(bytes)) {
        if (!line.valid) continue;
        if (line.text.find(".dmp.dmp") == std::string::npos &&
            line.text.find(".bin.bin") == std::string::npos &&
            line.text.find(".tmp") == std::string::npos) {
            continue;
        }
        if (lead == std::string::npos) {
            expected.push_back(line.text);
            continue;
        }
        if (line.text.size() < lead) continue;
        std::string entry = folder + line.text.substr(lead);
        if (entry.size() > kMaxPathLength) continue;
        expected.push_back(entry);
    }

    const FolderResult whole = readFolder(memory(), folder);
    check(whole.count == static_cast<int>(whole.entries.size()));
    check(whole.entries == expected);
    check(whole.typed + whole.untyped == whole.entries.size());
    for (const auto& entry : whole.entries) checkEntry(entry);
    test::ChunkedFileSystem chunked(memory(), chunk);
    const FolderResult cut = readFolder(chunked, folder);
    check(cut.count == whole.count && cut.entries == whole.entries && cut.typed == whole.typed);
}

}  // namespace
}  // namespace bandrec

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bandrec;
    if (size == 0) return 0;
    // The first byte chooses the reader and how its reads are cut; the rest is the index file.
    // One reader a run keeps an input to a few reads.
    const uint8_t choice = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t chunk = kCuts[(choice / 3) % std::size(kCuts)];
    if (chunk == 1 && bytes.size() > kByteByByteLimit) chunk = 7;
    switch (choice % 3) {
        case 0:
            checkTop(bytes, chunk);
            break;
        case 1:
            checkFolder(bytes, workDir() + "/r/F1", chunk);
            break;
        default:
            checkFolder(bytes, workDir() + "/r/F1_EE_2", chunk);
    }
    // Nothing the input made stays allocated, or libFuzzer would look for a leak every time.
    test::resetEvents();
    return 0;
}
