// The built shared library as a device integrator meets it: its exported symbols, its
// dependencies, and runs through a handle from dlopen.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdio.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/overlap_check.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"
#include "support/tool_run.h"

namespace bandrec {
namespace {

const char kLibrary[] = BANDREC_LIBRARY_PATH;
const char kEntrySymbol[] = "_Z13recyleLogPathPKci";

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

TEST(SharedLibrary, ExportsExactlyTheEntryPointAndTheMutex) {
    std::string table =
            runCommand(std::string(BANDREC_NM) + " -D --defined-only '" + kLibrary + "'");
    ASSERT_FALSE(table.empty()) << "nm printed nothing for " << kLibrary;
    std::map<std::string, char> exported;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        exported[name] = type[0];
    }
    std::set<std::string> names;
    for (const auto& entry : exported) names.insert(entry.first);
    EXPECT_EQ((std::set<std::string>{kEntrySymbol, "mlock"}), names) << table;
    EXPECT_EQ('T', exported[kEntrySymbol]) << "a function";
    EXPECT_TRUE(exported["mlock"] == 'B' || exported["mlock"] == 'D') << "a data object";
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

}  // namespace
}  // namespace bandrec
