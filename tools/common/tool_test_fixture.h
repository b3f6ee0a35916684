// What the tests of the built tools share: the tools' paths, a fixture of temporary roots and
// sample roots, and readers of the tools' output.
#ifndef BANDREC_TOOLS_COMMON_TOOL_TEST_FIXTURE_H
#define BANDREC_TOOLS_COMMON_TOOL_TEST_FIXTURE_H

#include <ftw.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_log_root.h"
#include "support/tool_run.h"

namespace bandrec::tooltest {

using test::fingerprintTree;
using test::runTool;
using test::runToolWith;
using test::TempLogRoot;
using test::ToolOptions;
using test::ToolRun;

inline const char kRecycle[] = BANDREC_RECYCLE_TOOL;
inline const char kSample[] = BANDREC_SAMPLE_TOOL;
inline const char kPlan[] = BANDREC_PLAN_TOOL;
inline const char kCheck[] = BANDREC_CHECK_TOOL;

// Every installed tool, with its man page and completion; one row per tool.
struct ToolRow {
    const char* name;
    const char* path;
    const char* manPage;
};
inline const ToolRow kAllTools[] = {
        {"bandrec-recycle", kRecycle, BANDREC_TOOLS_DIR "/recycle/bandrec-recycle.1"},
        {"bandrec-plan", kPlan, BANDREC_TOOLS_DIR "/plan/bandrec-plan.1"},
        {"bandrec-check", kCheck, BANDREC_TOOLS_DIR "/check/bandrec-check.1"},
        {"bandrec-sample-root", kSample, BANDREC_TOOLS_DIR "/sample/bandrec-sample-root.1"},
};

// "MM-DD HH:MM:SS.mmm  PID  TID P TAG: text", as the log stand-in prints a record.
inline const std::regex kLogLine(
        R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +\d+ +\d+ ([VDIWEF]) ([^:]+): (.*)$)");

// The recycle tool with the library's pauses replaced, so that a run that deletes never waits.
inline ToolRun recycleWith(const std::vector<std::string>& args, ToolOptions options) {
    const char* asan = getenv("ASAN_OPTIONS");
    options.env.push_back({"LD_PRELOAD", BANDREC_NO_PAUSE_PRELOAD});
    // The preloaded library comes before the sanitizer runtime, which is harmless here.
    options.env.push_back({"ASAN_OPTIONS",
                           std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"});
    return runToolWith(kRecycle, args, options);
}
inline ToolRun recycle(const std::vector<std::string>& args,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
    ToolOptions options;
    options.env = std::move(env);
    return recycleWith(args, options);
}

// The size of a tree in tenth-M as the recycler counts it, each regular file on its own.
inline int64_t gTenthM;
inline int addFileSize(const char*, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) gTenthM += st->st_size / 104448;
    return 0;
}
inline int64_t diskM(const std::string& root) {
    gTenthM = 0;
    nftw(root.c_str(), addFileSize, 16, FTW_PHYS);
    return gTenthM / 10;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Every match of group 1 of `pattern` in `text`, in order.
inline std::vector<std::string> allMatches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1].str());
    }
    return out;
}

// Log records of a tool's stderr as "P text"; other lines as they are.
inline std::vector<std::string> records(const ToolRun& run) {
    std::vector<std::string> out;
    for (const std::string& line : run.errLines()) {
        std::smatch m;
        out.push_back(std::regex_match(line, m, kLogLine) ? m[1].str() + " " + m[3].str() : line);
    }
    return out;
}

// The files that the run's removal lines name, in order, as full paths.
inline std::vector<std::string> removedFiles(const ToolRun& run) {
    std::vector<std::string> out;
    for (const std::string& line : records(run)) {
        for (const char* prefix :
             {"D removeFileAndGetSize Remove File:", "D clearLogs Remove File:"}) {
            if (line.rfind(prefix, 0) != 0) continue;
            std::string path = line.substr(strlen(prefix));
            if (line.rfind("D clearLogs", 0) == 0) path.pop_back();  // its final "."
            out.push_back(path);
        }
    }
    return out;
}

class ToolTest : public ::testing::Test {
  protected:
    // A temporary folder, removed when the test ends.
    TempLogRoot& freshRoot() {
        mRoots.push_back(std::make_unique<TempLogRoot>());
        return *mRoots.back();
    }
    // A sample log root written by the sample tool; answers its path.
    std::string sampleRoot(const std::vector<std::string>& options = {}) {
        const std::string dir = freshRoot().at("log");
        std::vector<std::string> args = options;
        args.push_back(dir);
        ToolRun run = runTool(kSample, args);
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("", run.err);
        return dir;
    }
    std::vector<std::unique_ptr<TempLogRoot>> mRoots;
};

}  // namespace bandrec::tooltest

#endif  // BANDREC_TOOLS_COMMON_TOOL_TEST_FIXTURE_H
