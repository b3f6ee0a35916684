// The index readers fed any bytes as an index file: the top index of a log root, and the
// index of a plain and of an EE log folder. Their results must match a plain model of the
// format, keep every entry within the path limit, and not depend on how the reads are cut.
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "fs/units.h"
#include "index/folder_index_reader.h"
#include "index/line_splitter.h"
#include "support/chunked_file_system.h"
#include "support/memory_file_system.h"
#include "support/path_lists.h"
#include "support/platform_recorder.h"

namespace bandrec {
namespace {

struct ModelLine {
    std::string text;
    bool complete;
    bool valid;
};

// The format as documented: lines end at CR, runs of CR make no empty line, and a line over
// the limit or holding a NUL is invalid.
std::vector<ModelLine> modelLines(std::string_view bytes) {
    std::vector<ModelLine> lines;
    std::string current;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\r') {
            current += bytes[i];
            continue;
        }
        if (!current.empty()) {
            bool valid =
                    current.size() <= kMaxPathLength && current.find('\0') == std::string::npos;
            lines.push_back({current, i < bytes.size(), valid});
        }
        current.clear();
    }
    return lines;
}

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

void writeFile(const std::string& path, std::string_view bytes) {
    if (memory().writeFile(path, std::string(bytes)) < 0) abort();
}

void check(bool condition) {
    if (!condition) abort();
}

void checkEntry(const std::string& entry) {
    check(!entry.empty() && entry.size() <= kMaxPathLength);
    check(entry.find('\r') == std::string::npos && entry.find('\0') == std::string::npos);
}

void checkSplitter(std::string_view bytes) {
    const std::vector<ModelLine> model = modelLines(bytes);
    const std::vector<LineToken> whole = splitLines(bytes);
    check(whole.size() == model.size());
    for (size_t i = 0; i < model.size(); ++i) {
        check(whole[i].complete == model[i].complete && whole[i].valid == model[i].valid);
        check(whole[i].text == (model[i].valid ? model[i].text : std::string()));
    }
    for (size_t chunk : {1, 3, 128}) {
        if (chunk == 1 && bytes.size() > 512) continue;
        LineSplitter splitter;
        std::vector<LineToken> tokens;
        for (size_t at = 0; at < bytes.size(); at += chunk)
            splitter.feed(bytes.substr(at, chunk), &tokens);
        splitter.finish(&tokens);
        check(tokens == whole);
    }
}

struct TopResult {
    int count;
    PathList folders;
    std::vector<test::Event> records;
};

TopResult readTop(FileSystem& fs, const std::string& root) {
    test::resetEvents();
    bandrec_clear_log recycler(fs);
    recycler.setLogRoot(root.c_str());
    std::string index = root + "/file_tree.txt";
    TopResult result;
    result.count = recycler.readTopFolderTxtFile(&index[0]);
    result.folders = recycler.mTreeFolderArray;
    result.records = test::events();
    return result;
}

void checkTop(std::string_view bytes) {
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
    // Byte-by-byte reads only for short inputs: they cost a system call per byte.
    for (size_t chunk : {1, 7, 200}) {
        if (chunk == 1 && bytes.size() > 512) continue;
        test::ChunkedFileSystem chunked(memory(), chunk);
        const TopResult cut = readTop(chunked, root);
        check(cut.count == whole.count && cut.folders == whole.folders);
        check(cut.records.size() == whole.records.size());
        for (size_t i = 0; i < cut.records.size(); ++i)
            check(cut.records[i].text == whole.records[i].text);
    }
}

struct FolderResult {
    int count;
    PathList entries;
    size_t typed;
    std::vector<test::Event> records;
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
    result.records = test::events();
    return result;
}

void checkFolder(std::string_view bytes, const std::string& folder) {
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
    size_t untyped = 0;
    for (const test::Event& record : whole.records) {
        if (record.format == std::string("find New type log file:%s.")) ++untyped;
    }
    check(whole.typed + untyped == whole.entries.size());
    for (const auto& entry : whole.entries) checkEntry(entry);
    for (size_t chunk : {1, 7, 200}) {
        if (chunk == 1 && bytes.size() > 512) continue;
        test::ChunkedFileSystem chunked(memory(), chunk);
        const FolderResult cut = readFolder(chunked, folder);
        check(cut.count == whole.count && cut.entries == whole.entries && cut.typed == whole.typed);
    }
}

}  // namespace
}  // namespace bandrec

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bandrec::checkSplitter(bytes);
    bandrec::checkTop(bytes);
    bandrec::checkFolder(bytes, bandrec::workDir() + "/r/F1");
    bandrec::checkFolder(bytes, bandrec::workDir() + "/r/F1_EE_2");
    return 0;
}
