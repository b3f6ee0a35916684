// The built shared library as a device integrator meets it: its exported symbols, its
// dependencies, and runs through a handle from dlopen.
#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bandrecrecycle/bandrecrecycle.h"
#include "fs/units.h"
#include "support/fork_during_run.h"
#include "support/held_pause.h"
#include "support/overlap_check.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"
#include "support/tool_run.h"

namespace bandrec {
namespace {

const char kLibrary[] = BANDREC_LIBRARY_PATH;
const char kEntrySymbol[] = "_Z13recyleLogPathPKci";
// bandrec::recycle(char const*, int, bandrec::RecycleOptions const&)
const char kRecycleSymbol[] = "_ZN7bandrec7recycleEPKciRKNS_14RecycleOptionsE";
// bandrec::runMutex()
const char kRunMutexSymbol[] = "_ZN7bandrec8runMutexEv";
const char kVersionNode[] = "LIBBANDRECRECYCLE_1";
const char kRecycleVersionNode[] = "LIBBANDRECRECYCLE_2";

std::string runCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// What the library exports, each name at the version node its callers bind to: the first two
// keep the node they always had. Nodes of the library's own, so that references to libc's
// mlock@GLIBC_* (or mlock@LIBC) never bind to the mutex.
const struct Export {
    const char* name;
    const char* node;
    const char* type;
} kExports[] = {
        {kEntrySymbol, kVersionNode, "FUNC"},
        {"mlock", kVersionNode, "OBJECT"},
        {kRecycleSymbol, kRecycleVersionNode, "FUNC"},
        {kRunMutexSymbol, kRecycleVersionNode, "FUNC"},
};

// Read from the dynamic symbol table and the version definitions, which both GNU ld and lld write
// alike. GNU ld also writes each node as an absolute symbol of its own name and records that the
// newer node inherits the first; lld writes neither, and neither changes what binds.
TEST(SharedLibrary, ExportsExactlyTheEntryPointsAndTheMutex) {
    const std::string definitions =
            runCommand(std::string(BANDREC_READELF) + " -V '" + kLibrary + "'");
    std::set<std::string> nodes;
    const std::regex kNode(R"(Name: (\S+))");
    for (std::sregex_iterator it(definitions.begin(), definitions.end(), kNode), end; it != end;
         ++it) {
        nodes.insert((*it)[1].str());
    }

    const std::string table =
            runCommand(std::string(BANDREC_READELF) + " --dyn-syms --wide '" + kLibrary + "'");
    ASSERT_FALSE(table.empty()) << "readelf printed nothing for " << kLibrary;
    struct Defined {
        std::string version, type, bind, visibility;
    };
    std::map<std::string, Defined> defined;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string number, value, size, type, bind, visibility, section, name;
        fields >> number >> value >> size >> type >> bind >> visibility >> section >> name;
        if (number.empty() || !isdigit(static_cast<unsigned char>(number[0])) || name.empty() ||
            section == "UND") {
            continue;
        }
        std::string version;
        const size_t at = name.find('@');
        if (at != std::string::npos) {
            version = name.substr(at);
            name.resize(at);
        }
        // Section symbols, which GNU ld writes for 32-bit ARM, are local: nothing binds to them.
        if (bind == "LOCAL") continue;
        // GNU ld's symbol for a node: no code and no data.
        if (section == "ABS" && size == "0" && nodes.count(name) > 0) continue;
        defined[name] = {version, type, bind, visibility};
    }

    std::set<std::string> expected;
    for (const Export& e : kExports) {
        expected.insert(e.name);
        EXPECT_EQ(1u, nodes.count(e.node)) << e.node << " is not defined:\n" << definitions;
        auto found = defined.find(e.name);
        if (found == defined.end()) continue;  // the set comparison below names it
        // "@@": the default version, the one a new link binds to.
        EXPECT_EQ(std::string("@@") + e.node, found->second.version) << e.name << "\n" << table;
        EXPECT_EQ(e.type, found->second.type) << e.name;
        EXPECT_EQ("GLOBAL", found->second.bind) << e.name;
        EXPECT_EQ("DEFAULT", found->second.visibility) << e.name;
    }
    std::set<std::string> names;
    for (const auto& entry : defined) names.insert(entry.first);
    EXPECT_EQ(expected, names) << table;
}

TEST(SharedLibrary, HasPlainSonameAndNeedsTheLogLibrary) {
    std::string dynamic = runCommand(std::string(BANDREC_READELF) + " -d '" + kLibrary + "'");
    EXPECT_NE(std::string::npos, dynamic.find("Library soname: [libbandrecrecycle.so]")) << dynamic;
    EXPECT_NE(std::string::npos, dynamic.find("Shared library: [libvtlog.so]")) << dynamic;
}

// An outside harness loads the library by name with nothing but the library's own folder on the
// loader's path: the log stand-in beside it finds the platform's liblog by its own run path.
TEST(SharedLibrary, LoadsByNameWithOnlyItsOwnFolderOnTheLoaderPath) {
    test::TempLogRoot root;
    const std::string library(kLibrary);
    const std::string folder = library.substr(0, library.rfind('/'));
    const std::string name = library.substr(folder.size() + 1);

    test::ToolRun run = test::runTool(BANDREC_DLOPEN_HARNESS, {name, root.path(), "3"},
                                      {{"LD_LIBRARY_PATH", folder}});

    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("recyleLogPath returned 0\n", run.out);
    // The records went through the stand-in, as logcat's threadtime lines.
    const std::regex kLine(R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +\d+ +\d+ (. [^:]+: .*)$)");
    std::vector<std::string> records;
    for (const std::string& line : run.errLines()) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, kLine)) << line;
        records.push_back(m[1].str());
    }
    EXPECT_EQ((std::vector<std::string>{
                      "D BANDREC_CLEAR_LOG: bandrec clearLog V4.W1442.1",
                      "I BANDREC_CLEAR_LOG: clearLogFolder " + root.path() +
                              " size is 0 M. Recycle size is 3 M,no need clear log"}),
              records);
}

// Loading the library runs no code of ours: the run mutex is initialised statically.
TEST(SharedLibrary, HasNoStaticInitialisers) {
    std::string symbols = runCommand(std::string(BANDREC_NM) + " '" + kLibrary + "'");
    ASSERT_FALSE(symbols.empty());
    EXPECT_EQ(std::string::npos, symbols.find("_GLOBAL__sub_I")) << symbols;
}

// A root over a recycle size of 0, whose run therefore pauses before it reads the top index.
void addSomethingToClear(test::TempLogRoot& root) {
    root.addFile("A/BRLog_PS_1.dmp", 2 * kTenthMPerM * kTenthMBytes);
}

class DlopenedLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        mHandle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, mHandle) << dlerror();
        mRecycle = reinterpret_cast<test::RecycleFunction>(dlsym(mHandle, kEntrySymbol));
        mMutex = static_cast<pthread_mutex_t*>(dlsym(mHandle, "mlock"));
        ASSERT_NE(nullptr, mRecycle);
        ASSERT_NE(nullptr, mMutex);
    }
    void TearDown() override {
        if (mHandle != nullptr) dlclose(mHandle);
    }

    void* mHandle = nullptr;
    test::RecycleFunction mRecycle = nullptr;
    pthread_mutex_t* mMutex = nullptr;
};

// Opened locally, the library's exported `mlock` would resolve to libc's mlock(2) if the
// library reached its own mutex through the dynamic linker.
TEST_F(DlopenedLibrary, RunHoldsItsOwnMutex) {
    test::resetEvents();
    test::TempLogRoot root;
    int inRun = -1;
    test::setLogHook([&](const test::Event& e) {
        if (e.priority != VTLOG_INFO) return;
        inRun = pthread_mutex_trylock(mMutex);
        if (inRun == 0) pthread_mutex_unlock(mMutex);
    });

    EXPECT_EQ(0, mRecycle(root.path().c_str(), 0));
    test::setLogHook(nullptr);

    EXPECT_EQ(EBUSY, inRun);
    EXPECT_EQ(0, pthread_mutex_trylock(mMutex));
    pthread_mutex_unlock(mMutex);
}

TEST_F(DlopenedLibrary, RunsOfTwoThreadsDoNotOverlap) {
    test::TempLogRoot first;
    test::TempLogRoot second;
    first.addFolder("A");
    second.addFolder("B");

    test::expectSerialised(test::runOverlapping(mRecycle, first.path(), second.path(), 0));
}

// A thread cancelled in a run's pause ends, and nothing else: the process lives, the run mutex is
// free after the join, and the next call runs to its end. Without exceptions the run holds the
// cancel off and the thread ends at its next cancellation point after the call.
TEST_F(DlopenedLibrary, CancelledRunEndsItsThreadOnly) {
    test::resetEvents();
    test::TempLogRoot root;
    addSomethingToClear(root);
    struct Call {
        test::RecycleFunction recycle;
        std::string root;
    } call{mRecycle, root.path()};
    test::HeldPause pause;
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(
                         &thread, nullptr,
                         [](void* arg) -> void* {
                             auto* c = static_cast<Call*>(arg);
                             c->recycle(c->root.c_str(), 0);
                             pthread_testcancel();
                             return nullptr;
                         },
                         &call));
    pause.waitUntilHeld();
    ASSERT_EQ(0, pthread_cancel(thread));
    pause.release();
    void* result = nullptr;
    ASSERT_EQ(0, pthread_join(thread, &result));
    EXPECT_EQ(PTHREAD_CANCELED, result);

    EXPECT_EQ(0, pthread_mutex_trylock(mMutex)) << "the run mutex is free after the join";
    pthread_mutex_unlock(mMutex);
    test::resetEvents();
    test::TempLogRoot empty;
    mRecycle(empty.path().c_str(), 3);
    EXPECT_EQ((std::vector<std::string>{
                      "D BANDREC_CLEAR_LOG: bandrec clearLog V4.W1442.1",
                      "I BANDREC_CLEAR_LOG: clearLogFolder " + empty.path() +
                              " size is 0 M. Recycle size is 3 M,no need clear log"}),
              test::describedEvents());
}

// A child forked by another thread while a run is paused holds nothing of that run: neither the
// mutex nor the root's descriptor, whose description carries the root's lock. Its own call runs
// once the parent's run has ended (a child that hangs is ended by its alarm), and the parent's
// next call never waits for a child, nor is it told kBusy because of one.
TEST_F(DlopenedLibrary, ChildForkedDuringARunHoldsNothingOfIt) {
    auto recycleEntry = reinterpret_cast<test::StoppableEntry>(dlsym(mHandle, kRecycleSymbol));
    ASSERT_NE(nullptr, recycleEntry) << dlerror();
    for (const test::ForkCase& c : test::kForkCases) {
        test::resetEvents();
        test::TempLogRoot root;
        addSomethingToClear(root);
        test::TempLogRoot other;

        const test::ForkOutcome outcome =
                test::forkDuringRun(recycleEntry, root.path(), other.path(), c.child);

        test::expectChildHeldNothing(c, outcome);
    }
}

// A failure the run can report, thrown in its middle, ends that run with a record and goes no
// further: the call returns, the mutex is free, and the next call on the same root recycles it.
TEST_F(DlopenedLibrary, RunEndedByAFailureReportsItAndTheNextRecycles) {
    test::resetEvents();
    test::TempLogRoot root;
    root.addFile("A/BRLog_PS_1.dmp", 2 * kTenthMPerM * kTenthMBytes);
    const std::string running = root.addFolder("2024_0128_161950");
    root.writeIndex("file_tree.txt", {running});
    const std::string failAt = "Begin to clear mNormalFolderArray size: 1";
    test::setLogHook([&failAt](const test::Event& e) {
        if (e.kind == test::Event::kLog && e.text == failAt) throw std::bad_alloc();
    });

    EXPECT_NO_THROW(mRecycle(root.path().c_str(), 0));
    test::setLogHook(nullptr);
    const std::vector<std::string> ended = test::describedEvents();
    ASSERT_GE(ended.size(), 2u);
    EXPECT_EQ("I BANDREC_CLEAR_LOG: " + failAt, ended[ended.size() - 2]);
    EXPECT_EQ("E BANDREC_CLEAR_LOG: recyleLogPath: run ended early: std::bad_alloc", ended.back());
    EXPECT_TRUE(root.exists("A/BRLog_PS_1.dmp")) << "nothing removed after the failure";

    EXPECT_EQ(0, pthread_mutex_trylock(mMutex)) << "the run mutex is free after the call";
    pthread_mutex_unlock(mMutex);
    test::resetEvents();
    mRecycle(root.path().c_str(), 0);
    EXPECT_EQ((std::vector<std::string>{"2024_0128_161950", "file_tree.txt"}),
              test::listTree(root.path()));
    EXPECT_EQ("I BANDREC_CLEAR_LOG: Begin to clear  mEEFolderArray size: 0",
              test::describedEvents().back());
}

// A log folder whose 60 MiB index (just under the largest index a run reads) lists one trace
// file of 2 M that is there and, after it, about a million of ten types in turn whose folder is
// gone; the top index names it and an empty running folder after it.
void writeHugeIndexRoot(test::TempLogRoot& root) {
    const std::string folder = root.addFolder("2024_0128_115208");
    const std::string running = root.addFolder("2024_0128_161950");
    root.addFile("2024_0128_115208/BRLog_PS_0.dmp", 20 * kTenthMBytes);
    static const char* const kTypes[] = {
            "BRLog_PS_1",       "BRLog_L1_1",      "BRLog_DAK_1",      "BRLog_ASTL1_1",
            "BRLog_DMDSPMLT_1", "BRLog_MD2GMLT_1", "BRLog_MALMOASM_1", "BRLog_FDDSPMLT_1",
            "ExtBRLog_1",       "BRLog_1",
    };
    const size_t kIndexBytes = 60 * 1048576;
    std::string index = folder + "/BRLog_PS_0.dmp.dmp\r";
    index.reserve(kIndexBytes + 256);
    for (long i = 0; index.size() < kIndexBytes; ++i) {
        char name[64];
        snprintf(name, sizeof(name), "/gone/%s_%08ld.dmp.dmp\r", kTypes[i % 10], i);
        index += folder + name;
    }
    root.writeBytes("2024_0128_115208/file_tree.txt", index);
    root.writeIndex("file_tree.txt", {folder, running});
}

// Whether valgrind runs this process: it runs the native build's programs, preloading objects of
// its own.
bool underValgrind() {
    const char* preload = getenv("LD_PRELOAD");
    return preload != nullptr && strstr(preload, "vgpreload") != nullptr;
}

// The address space this process has mapped now, in bytes.
rlim_t mappedBytes() {
    unsigned long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (fscanf(statm, "%lu", &pages) != 1) pages = 0;
        fclose(statm);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Memory running out in the middle of a run, where the library allocates most (a 60 MiB folder
// index, read under an address-space limit that leaves it 24 MB): the run ends with its record
// and the call returns; with the limit lifted the mutex is free and the next call recycles.
TEST_F(DlopenedLibrary, RunOutOfMemoryEndsWithARecordAndTheNextRecycles) {
#if !BANDREC_ADDRESS_LIMIT_TEST
    GTEST_SKIP() << "an address-space limit leaves no room for sanitizers, valgrind or an "
                    "emulator: this runs in the native builds without them only";
#endif
    if (underValgrind()) GTEST_SKIP() << "an address-space limit leaves valgrind no room";
    test::TempLogRoot root;
    writeHugeIndexRoot(root);
    test::resetEvents();
    struct rlimit before;
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &before));
    struct rlimit limited = before;
    limited.rlim_cur = mappedBytes() + 24 * 1048576;
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &limited));
    bool threw = false;
    try {
        mRecycle(root.path().c_str(), 0);
    } catch (const std::exception&) {
        threw = true;
    }
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &before));

    EXPECT_FALSE(threw) << "the allocation failure left the library";
    const std::vector<std::string> ended = test::describedEvents();
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ("E BANDREC_CLEAR_LOG: recyleLogPath: run ended early: std::bad_alloc", ended.back());
    EXPECT_TRUE(root.exists("2024_0128_115208/BRLog_PS_0.dmp")) << "nothing removed";
    // Without the record above the mutex may still be held: a second call would never return.
    ASSERT_EQ(0, pthread_mutex_trylock(mMutex)) << "the run mutex is free after the call";
    pthread_mutex_unlock(mMutex);

    test::resetEvents();
    mRecycle(root.path().c_str(), 0);
    EXPECT_EQ((std::vector<std::string>{"2024_0128_161950", "file_tree.txt"}),
              test::listTree(root.path()));
    EXPECT_EQ(0u, test::logTexts(VTLOG_ERROR).size());
}

using RecycleEntry = test::StoppableEntry;

// The stoppable entry point of the loaded library: without waiting it meets that library's own
// mutex held with kBusy; a stop set in the pause after its first removal ends the run there.
TEST_F(DlopenedLibrary, StoppableEntryAnswersBusyAndStops) {
    auto recycleEntry = reinterpret_cast<RecycleEntry>(dlsym(mHandle, kRecycleSymbol));
    ASSERT_NE(nullptr, recycleEntry) << dlerror();
    test::TempLogRoot root;
    const std::string running = root.addFolder("2024_0128_161950");
    root.writeIndex("file_tree.txt", {running});
    root.addFile("A/BRLog_PS_1.dmp", 20 * kTenthMBytes);
    root.addFile("A/BRLog_PS_2.dmp", 20 * kTenthMBytes);
    const std::string banner = "D BANDREC_CLEAR_LOG: bandrec clearLog V4.W1442.1";
    const std::string before = test::fingerprintTree(root.path());

    RecycleOptions trying;
    trying.wait = false;
    ASSERT_EQ(0, pthread_mutex_lock(mMutex));
    test::resetEvents();
    const RecycleStatus busy = recycleEntry(root.path().c_str(), 0, trying).status;
    pthread_mutex_unlock(mMutex);
    EXPECT_EQ(RecycleStatus::kBusy, busy);
    EXPECT_EQ((std::vector<std::string>{banner}), test::describedEvents());
    EXPECT_EQ(before, test::fingerprintTree(root.path())) << "nothing removed";

    std::atomic<bool> stop{false};
    RecycleOptions stoppable;
    stoppable.stop = &stop;
    test::resetEvents();
    test::setLogHook([&stop](const test::Event& e) {
        if (e.kind == test::Event::kUsleep) stop = true;
    });
    const RecycleResult stopped = recycleEntry(root.path().c_str(), 0, stoppable);
    test::setLogHook(nullptr);

    EXPECT_EQ(RecycleStatus::kStopped, stopped.status);
    EXPECT_EQ(1, stopped.filesRemoved);
    EXPECT_EQ(20, stopped.freedTenthM);
    EXPECT_NE(root.exists("A/BRLog_PS_1.dmp"), root.exists("A/BRLog_PS_2.dmp")) << "one left";
    EXPECT_EQ("I BANDREC_CLEAR_LOG: recycle: stopped by the caller after 1 removals",
              test::describedEvents().back());
    EXPECT_EQ(0, pthread_mutex_trylock(mMutex)) << "the run mutex is free after the call";
    pthread_mutex_unlock(mMutex);
}

TEST_F(DlopenedLibrary, LogsThroughThePlatformCall) {
    test::resetEvents();
    test::TempLogRoot root;

    mRecycle(root.path().c_str(), 3);

    EXPECT_EQ((std::vector<std::string>{
                      "D BANDREC_CLEAR_LOG: bandrec clearLog V4.W1442.1",
                      "I BANDREC_CLEAR_LOG: clearLogFolder " + root.path() +
                              " size is 0 M. Recycle size is 3 M,no need clear log"}),
              test::describedEvents());
}

// The stack a run needs, for the thread a caller gives it: a whole run on a tree as deep as
// paths allow, the folder that holds it removed whole, on a thread whose stack was filled with
// a pattern first. The part the run wrote, the thread's own start included, stays under the
// figure the README gives.
TEST_F(DlopenedLibrary, RunFitsInASmallThreadStack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's redzones enlarge every frame";
#elif defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under ThreadSanitizer the stack holds more than the run's own frames";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's redzones enlarge every frame";
#elif __has_feature(thread_sanitizer)
    GTEST_SKIP() << "under ThreadSanitizer the stack holds more than the run's own frames";
#endif
#endif
    // Valgrind keeps a thread's stack of its own and takes what the thread left for unreadable.
    if (underValgrind()) GTEST_SKIP() << "valgrind runs threads on stacks of its own";
    constexpr size_t kStated = 64 * 1024;  // the smallest stack the README gives
    constexpr size_t kGiven = 1024 * 1024;
    constexpr unsigned char kPattern = 0xa5;
    test::resetEvents();
    test::TempLogRoot root;
    std::string deep = "A";
    while (root.path().size() + deep.size() + 20 < 255) deep += "/d";
    root.addFile(deep + "/BRLog_PS_1.dmp", 2 * kTenthMPerM * kTenthMBytes);
    const std::string running = root.addFolder("2024_0128_161950");
    root.writeIndex("file_tree.txt", {root.at("A"), running});

    // Not mmap: <sys/mman.h> declares an mlock of its own beside the library's header.
    void* stack = nullptr;
    ASSERT_EQ(0, posix_memalign(&stack, 4096, kGiven));
    memset(stack, kPattern, kGiven);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(0, pthread_attr_setstack(&attr, stack, kGiven));
    struct Call {
        test::RecycleFunction recycle;
        const char* root;
    } call{mRecycle, root.path().c_str()};
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(
                         &thread, &attr,
                         [](void* arg) -> void* {
                             auto* c = static_cast<Call*>(arg);
                             c->recycle(c->root, 0);
                             return nullptr;
                         },
                         &call));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);

    const auto* bytes = static_cast<const unsigned char*>(stack);
    size_t untouched = 0;
    while (untouched < kGiven && bytes[untouched] == kPattern) ++untouched;
    free(stack);
    EXPECT_FALSE(root.exists("A")) << "the deep folder is removed whole";
    EXPECT_LE(kGiven - untouched, kStated) << "bytes of stack written";
}

}  // namespace
}  // namespace bandrec
