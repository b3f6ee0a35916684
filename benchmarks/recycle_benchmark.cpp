// The recycler's phases at two sizes a tenth apart, which show that none grows faster than its
// input: the index readers, the measurement walk, the pruning, protected-count removal and the
// escalation.
#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "driver/type_list_members.h"
#include "index/folder_index_reader.h"
#include "platform/vtlog.h"

namespace bandrec {
namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

// A scratch folder under $TMPDIR, removed with everything in it at exit.
const std::string& scratch() {
    static const std::string path = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/brb.XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) abort();
        atexit([] { nftw(scratch().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); });
        return pattern;
    }();
    return path;
}

void writeFile(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        abort();
    }
    close(fd);
}

// A folder index of about `bytes` bytes: trace files of every log type, CR-separated.
std::string folderIndexBytes(const std::string& folder, size_t bytes) {
    std::string index;
    for (size_t i = 0; index.size() < bytes; ++i) {
        const std::string type = kLogTypeNames[i % kLogTypeCount];
        index += folder + "/" + type + "_1_" + std::to_string(i) + ".dmp.dmp\r";
    }
    return index;
}

// A folder path of the fixed width the top index uses.
std::string treeFolder(const std::string& root, size_t i) {
    char name[32];
    snprintf(name, sizeof(name), "/log_%07zu", i);
    return root + name;
}

// The whole folder index reader on an index of range(0) MB: entries and type lists built.
void BM_FolderIndexReader(benchmark::State& state) {
    const std::string folder = scratch() + "/F" + std::to_string(state.range(0));
    mkdir(folder.c_str(), 0755);
    const std::string bytes = folderIndexBytes(folder, static_cast<size_t>(state.range(0)) << 20);
    writeFile(folder + "/file_tree.txt", bytes);
    bandrec_clear_log recycler;
    recycler.setLogRoot(scratch().c_str());
    int count = 0;
    for (auto _ : state) {
        count = recycler.readDumpFileFromTxtFile(folder.c_str());
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["entries"] = count;
}
BENCHMARK(BM_FolderIndexReader)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The whole top index reader on a top index of range(0) MB.
void BM_TopIndexReader(benchmark::State& state) {
    const std::string root = scratch() + "/T" + std::to_string(state.range(0));
    mkdir(root.c_str(), 0755);
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    std::string bytes;
    for (size_t i = 0; bytes.size() < size; ++i) bytes += treeFolder(root, i) + "\r";
    std::string index = root + "/file_tree.txt";
    writeFile(index, bytes);
    bandrec_clear_log recycler;
    recycler.setLogRoot(root.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(recycler.readTopFolderTxtFile(&index[0]));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TopIndexReader)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The measurement walk of a root of range(0) folders of 200 empty files each.
void BM_MeasurementWalk(benchmark::State& state) {
    const long folders = state.range(0);
    const std::string root = scratch() + "/walk" + std::to_string(folders);
    if (mkdir(root.c_str(), 0755) == 0) {
        for (long f = 0; f < folders; ++f) {
            const std::string folder = treeFolder(root, static_cast<size_t>(f));
            mkdir(folder.c_str(), 0755);
            for (int i = 0; i < 200; ++i) {
                writeFile(folder + "/BRLog_PS_1_" + std::to_string(i) + ".dmp", "");
            }
        }
    }
    bandrec_clear_log recycler;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recycler.checkFolderSize(root.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * folders * 200);
}
BENCHMARK(BM_MeasurementWalk)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

// Pruning of range(0) folders on disk against range(0) index lines, half of them shared.
void BM_TreePruning(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    PathList normal;
    PathList tree;
    for (size_t i = 0; i < count; ++i) {
        normal.push_back(treeFolder("/data/log/bandrec", i));
        tree.push_back(treeFolder("/data/log/bandrec", i + count / 2));
    }
    bandrec_clear_log recycler;
    for (auto _ : state) {
        state.PauseTiming();
        recycler.mNormalFolderArray = normal;
        recycler.mTreeFolderArray = tree;
        recycler.mRunningArray.clear();
        state.ResumeTiming();
        recycler.removeTreeFolderInNomal();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_TreePruning)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A file system on which nothing exists, so that protected-count removal costs only its lists.
class EmptyFileSystem final : public FileSystem {
  public:
    int openAt(int, const char*, int) override { return -ENOENT; }
    int statAt(int, const char*, struct stat*, int) override { return -ENOENT; }
    int statMountAt(int, const char*, struct stat*, bool*, int) override { return -ENOENT; }
    int unlinkAt(int, const char*, int) override { return -ENOENT; }
    int openDirectory(unique_fd, std::unique_ptr<DirectoryStream>*) override { return -ENOENT; }
    ssize_t read(int, void*, size_t) override { return -EIO; }
    int lock(int, int) override { return -EBADF; }
};

// Protected-count removal of a range(0)-entry list down to nothing, every fifth text listed
// twice.
void BM_ProtectedCountRemoval(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    PathList list;
    for (size_t i = 0; i < count; ++i) {
        list.push_back("/data/log/bandrec/log_0000001/BRLog_PS_1_" +
                       std::to_string(i % 5 == 4 ? i - 1 : i) + ".dmp.dmp");
    }
    EmptyFileSystem fileSystem;
    bandrec_clear_log recycler(fileSystem);
    recycler.setLogRoot("/data/log/bandrec");
    recycler.mNeedClearSize = 1000000;
    for (auto _ : state) {
        state.PauseTiming();
        recycler.mPSArray = list;
        state.ResumeTiming();
        benchmark::DoNotOptimize(recycler.removeLogByProtectFileNum(0));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_ProtectedCountRemoval)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The whole escalation on one folder of range(0) listed files over the ten types: every step
// from the average down to 0, as a folder of that size is thinned.
void BM_Escalation(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    EmptyFileSystem fileSystem;
    bandrec_clear_log recycler(fileSystem);
    recycler.setLogRoot("/data/log/bandrec");
    recycler.mNeedClearSize = 1000000;
    std::vector<PathList> filled(kTypeListCount);
    for (size_t i = 0; i < count; ++i) {
        filled[i % kTypeListCount].push_back("/data/log/bandrec/log_0000001/BRLog_PS_1_" +
                                             std::to_string(i) + ".dmp.dmp");
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t l = 0; l < kTypeListCount; ++l) {
            typeList(recycler, static_cast<TypeListId>(l)) = filled[l];
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(recycler.checkRemoveFileOneByOne(false));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_Escalation)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bandrec

BENCHMARK_MAIN();
