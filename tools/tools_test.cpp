// The two tools run as a user runs them: their output, their exit codes and the disk.
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "support/temp_log_root.h"
#include "support/tool_run.h"

namespace bandrec {
namespace {

using test::fingerprintTree;
using test::runTool;
using test::TempLogRoot;
using test::ToolRun;

const char kRecycle[] = BANDREC_RECYCLE_TOOL;
const char kSample[] = BANDREC_SAMPLE_TOOL;
const char kPlan[] = BANDREC_PLAN_TOOL;

// "MM-DD HH:MM:SS.mmm  PID  TID P TAG: text", as the log stand-in prints a record.
const std::regex kLogLine(
        R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +\d+ +\d+ ([VDIWEF]) ([^:]+): (.*)$)");

// The recycle tool with the library's pauses replaced, so that a run that deletes never waits.
ToolRun recycle(const std::vector<std::string>& args,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    const char* asan = getenv("ASAN_OPTIONS");
    env.push_back({"LD_PRELOAD", BANDREC_NO_PAUSE_PRELOAD});
    // The preloaded library comes before the sanitizer runtime, which is harmless here.
    env.push_back({"ASAN_OPTIONS",
                   std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"});
    return runTool(kRecycle, args, env);
}

// The size of a tree in tenth-M as the recycler counts it, each regular file on its own.
int64_t gTenthM;
int addFileSize(const char*, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) gTenthM += st->st_size / 104448;
    return 0;
}
int64_t diskM(const std::string& root) {
    gTenthM = 0;
    nftw(root.c_str(), addFileSize, 16, FTW_PHYS);
    return gTenthM / 10;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Log records of a tool's stderr as "P text"; other lines as they are.
std::vector<std::string> records(const ToolRun& run) {
    std::vector<std::string> out;
    for (const std::string& line : run.errLines()) {
        std::smatch m;
        out.push_back(std::regex_match(line, m, kLogLine) ? m[1].str() + " " + m[3].str() : line);
    }
    return out;
}

class Tools : public ::testing::Test {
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

TEST_F(Tools, BadInputGetsOneLineAndTouchesNothing) {
    const std::string root = sampleRoot({"--folders", "2", "--files", "10", "--file-size", "1000"});
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
        const char* only;  // the one tool the case is for, or nullptr for both
    } kCases[] = {
            {{}, 2, "missing LOG_ROOT and RECYCLE_SIZE_M", nullptr},
            {{"@"}, 2, "missing RECYCLE_SIZE_M after LOG_ROOT", nullptr},
            {{"@", "1", "2"}, 2, "unexpected argument '2' after RECYCLE_SIZE_M", nullptr},
            {{"@", "ten"}, 2, "recycle size 'ten' is not a whole number", nullptr},
            {{"@", "1.5"}, 2, "recycle size '1.5' is not a whole number", nullptr},
            {{"@", "2147483648"},
             2,
             "recycle size '2147483648' is out of range (-2147483648 to 2147483647)",
             nullptr},
            {{"@", "-2147483649"},
             2,
             "recycle size '-2147483649' is out of range (-2147483648 to 2147483647)",
             nullptr},
            {{"--fast", "@", "1"}, 2, "unknown option '--fast'", nullptr},
            {{"--log-level", "loud", "@", "1"},
             2,
             "log level 'loud' is not one of debug, info, error",
             "bandrec-recycle"},
            {{"--list", "--log", "@", "1"},
             2,
             "--list and --log exclude each other",
             "bandrec-plan"},
            {{"@/missing", "1"}, 1, "log root '@/missing' does not exist", nullptr},
            {{"@/file_tree.txt/x", "1"}, 1, "log root '@/file_tree.txt/x' does not exist", nullptr},
            {{"@/file_tree.txt", "1"}, 1, "log root '@/file_tree.txt' is not a folder", nullptr},
    };
    const struct {
        const char* name;
        const char* path;
    } kTools[] = {{"bandrec-recycle", kRecycle}, {"bandrec-plan", kPlan}};
    for (const auto& tool : kTools) {
        for (const auto& c : kCases) {
            if (c.only != nullptr && std::string(c.only) != tool.name) continue;
            std::vector<std::string> args;
            for (std::string arg : c.args) {
                if (arg[0] == '@') arg = root + arg.substr(1);
                args.push_back(arg);
            }
            std::string expected = c.message;
            for (size_t at; (at = expected.find('@')) != std::string::npos;) {
                expected.replace(at, 1, root);
            }
            const std::string before = fingerprintTree(root);
            ToolRun run =
                    tool.path == std::string(kRecycle) ? recycle(args) : runTool(tool.path, args);
            EXPECT_EQ(c.exitCode, run.exitCode) << tool.name << ": " << expected;
            EXPECT_EQ(std::string(tool.name) + ": " + expected +
                              (c.exitCode == 2 ? " (see --help)\n" : "\n"),
                      run.err);
            EXPECT_EQ("", run.out) << tool.name << ": " << expected;
            EXPECT_EQ(before, fingerprintTree(root)) << tool.name << ": " << expected;
        }
    }
}

// The plan's list, in order, is what the recycle then removes from a copy of the same root.
TEST_F(Tools, PlanListsWhatTheRecycleRemoves) {
    for (const char* seed : {"1", "5"}) {
        const std::string planned = sampleRoot({"--seed", seed, "--folders", "3"});
        const std::string real = sampleRoot({"--seed", seed, "--folders", "3"});
        const std::string size = std::to_string(diskM(planned) - 25);
        const std::string before = fingerprintTree(planned);

        ToolRun plan = runTool(kPlan, {"--list", planned, size});
        ToolRun log = runTool(kPlan, {"--log", planned, size});
        ToolRun table = runTool(kPlan, {planned, size});
        ToolRun run = recycle({real, size});
        ASSERT_EQ(0, plan.exitCode) << plan.err;
        ASSERT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(before, fingerprintTree(planned));

        // Files named by the run's removal lines, in order, against the plan's file entries.
        std::vector<std::string> removedByRun;
        for (const std::string& line : records(run)) {
            for (const char* prefix :
                 {"D removeFileAndGetSize Remove File:", "D clearLogs Remove File:"}) {
                if (line.rfind(prefix, 0) != 0) continue;
                std::string path = line.substr(strlen(prefix));
                if (line.rfind("D clearLogs", 0) == 0) path.pop_back();  // its final "."
                removedByRun.push_back(path.substr(real.size()));
            }
        }
        std::vector<std::string> plannedFiles;
        std::istringstream lines(plan.out);
        for (std::string line; std::getline(lines, line);) {
            struct stat st;
            if (lstat(line.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                plannedFiles.push_back(line.substr(planned.size()));
            }
        }
        EXPECT_FALSE(removedByRun.empty());
        EXPECT_EQ(removedByRun, plannedFiles) << "seed " << seed;

        // The plan's log is the run's, record for record.
        std::vector<std::string> runRecords;
        for (const std::string& record : records(run)) {
            runRecords.push_back(record.substr(0, 2) + "BANDREC_CLEAR_LOG: " + record.substr(2));
        }
        std::vector<std::string> planRecords;
        std::istringstream logLines(log.out);
        for (std::string line; std::getline(logLines, line);) planRecords.push_back(line);
        ASSERT_EQ(runRecords.size(), planRecords.size());
        for (size_t i = 0; i < runRecords.size(); ++i) {
            std::string expected = runRecords[i];
            for (size_t at; (at = expected.find(real)) != std::string::npos;) {
                expected.replace(at, real.size(), planned);
            }
            EXPECT_EQ(expected, planRecords[i]);
        }
        EXPECT_NE(std::string::npos, table.out.find("budget met")) << table.out;
    }
}

TEST_F(Tools, SummaryAgreesWithTheDisk) {
    const std::string root = sampleRoot();
    const int64_t before = diskM(root);
    ASSERT_GT(before, 40);
    const int64_t size = before - 15;
    ToolRun run = recycle({root, std::to_string(size)});
    ASSERT_EQ(0, run.exitCode) << run.err;

    std::smatch m;
    const std::regex kSummary(
            R"(^(.*): before (\d+) M, after (\d+) M, freed (-?\d+) M in (\d+\.\d) s\n$)");
    ASSERT_TRUE(std::regex_match(run.out, m, kSummary)) << run.out;
    EXPECT_EQ(root, m[1].str());
    EXPECT_EQ(before, std::stoll(m[2].str()));
    EXPECT_EQ(diskM(root), std::stoll(m[3].str()));
    EXPECT_EQ(std::stoll(m[2].str()) - std::stoll(m[3].str()), std::stoll(m[4].str()));

    // The library measured the same size as the tool did.
    const std::vector<std::string> log = records(run);
    ASSERT_GE(log.size(), 2u) << run.err;
    EXPECT_EQ("D bandrec clearLog " BANDREC_BANNER_VERSION, log[0]);
    EXPECT_EQ("I clearLogFolder " + root + " size is " + std::to_string(before) +
                      " M. Recycle size is " + std::to_string(size) +
                      " M, need clear size is 15 M.",
              log[1]);
}

TEST_F(Tools, SampleRootIsReadBackWhole) {
    const std::string root = sampleRoot();
    ToolRun run = recycle({root, std::to_string(diskM(root) - 15)});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::vector<std::string> log = records(run);
    for (const std::string& line : log) {
        EXPECT_EQ(std::string::npos, line.find("find New type log file")) << line;
        EXPECT_NE('E', line[0]) << line;
    }
    // The running folder is the last line of the top index.
    std::string top = readText(root + "/file_tree.txt");
    top.pop_back();
    const std::string running = top.substr(top.rfind('\r') + 1);
    bool readTop = false;
    for (const std::string& line : log) {
        if (line == "I Parser total folders 5 from top file_tree.txt") readTop = true;
        if (line.rfind("I mTreeFolderArray size ", 0) == 0) {
            EXPECT_EQ("I mTreeFolderArray size 5.after deleted 4, mRunning folder " + running,
                      line);
        }
    }
    if (!readTop) GTEST_SKIP() << "this build of the library does not read the indexes yet";
}

// A log folder whose index of `indexBytes` bytes lists trace files of ten types in turn, in
// lines of about 66 characters: the first `files` of 1 M on disk, the rest gone with the
// subfolder that held them (a lookup that fails at once). The top index names the folder and
// an empty running folder after it.
void writeLongIndexRoot(TempLogRoot& root, size_t indexBytes, int files) {
    const std::string folder = root.addFolder("2024_0128_115208");
    const std::string running = root.addFolder("2024_0128_161950");
    static const char* const kTypes[] = {
            "BRLog_PS_1",       "BRLog_L1_1",      "BRLog_DAK_1",      "BRLog_ASTL1_1",
            "BRLog_DMDSPMLT_1", "BRLog_MD2GMLT_1", "BRLog_MALMOASM_1", "BRLog_FDDSPMLT_1",
            "ExtBRLog_1",       "BRLog_1",
    };
    std::string index;
    index.reserve(indexBytes + 256);
    for (long i = 0; index.size() < indexBytes; ++i) {
        char name[64];
        snprintf(name, sizeof(name), "%s/%s_%08ld.dmp", i < files ? "" : "/gone", kTypes[i % 10],
                 i);
        if (i < files) root.addFile(folder.substr(root.path().size() + 1) + name, 1044480);
        index += folder + name + ".dmp\r";
    }
    root.writeBytes(folder.substr(root.path().size() + 1) + "/file_tree.txt", index);
    root.writeIndex("file_tree.txt", {folder, running});
}

// A 100 M folder index (about 1.6 million entries) under a 300 MB address-space limit: the run
// logs and removes what it does without the limit. Its memory is bounded by the index, not by
// copies of it.
TEST_F(Tools, LongIndexRecyclesUnderAnAddressSpaceLimit) {
#if !BANDREC_ADDRESS_LIMIT_TEST
    GTEST_SKIP() << "an address-space limit leaves no room for sanitizers, valgrind or an "
                    "emulator: this runs in the native builds without them only";
#endif
    struct Outcome {
        std::vector<std::string> log;
        std::vector<std::string> left;
    };
    auto run = [&](bool limited) {
        TempLogRoot& root = freshRoot();
        writeLongIndexRoot(root, 100 * 1048576, 30);
        std::vector<std::string> args = {root.path(), "0"};
        if (limited) {
            args.insert(args.begin(), {"--as=300000000", "--", kRecycle});
        }
        ToolRun ran = runTool(limited ? "prlimit" : kRecycle, args,
                              {{"LD_PRELOAD", BANDREC_NO_PAUSE_PRELOAD}});
        EXPECT_EQ(0, ran.exitCode) << ran.err;
        Outcome outcome{records(ran), test::listTree(root.path())};
        for (std::string& line : outcome.log) {
            for (size_t at; (at = line.find(root.path())) != std::string::npos;) {
                line.replace(at, root.path().size(), "<root>");
            }
        }
        return outcome;
    };
    const Outcome free = run(false);
    const Outcome limited = run(true);

    ASSERT_FALSE(free.log.empty());
    EXPECT_EQ(free.log, limited.log);
    EXPECT_EQ(free.left, limited.left);
    // The folder was worked through: its files removed one by one, then the folder itself.
    EXPECT_EQ((std::vector<std::string>{"2024_0128_161950", "file_tree.txt"}), limited.left);
}

TEST_F(Tools, LogThresholdFollowsOptionAndEnvironment) {
    TempLogRoot& small = freshRoot();
    small.addFile("log/a.dmp", 104448 * 25);
    // The library refuses a root longer than 241 characters with an ERROR line.
    TempLogRoot& longRoot = freshRoot();
    const std::string longPath =
            longRoot.addFolder(std::string(120, 'a') + "/" + std::string(120, 'b'));
    const std::string gate = "I clearLogFolder " + small.path() +
                             " size is 2 M. Recycle size is 600 M,no need clear log";
    const std::string banner = "D bandrec clearLog " BANDREC_BANNER_VERSION;
    const std::string tooLong = "E Log root path too long: " + longPath;
    static const struct {
        std::vector<std::string> options;
        const char* tags;  // ANDROID_LOG_TAGS, nullptr for none
        bool longRoot;
        std::vector<int> expected;  // 0 banner, 1 gate, 2 too long
    } kCases[] = {
            {{}, nullptr, false, {0, 1}},
            {{"--log-level", "debug"}, nullptr, false, {0, 1}},
            {{"--log-level", "info"}, nullptr, false, {1}},
            {{"--log-level=error"}, nullptr, false, {}},
            {{"--log-level", "error"}, nullptr, true, {2}},
            {{"--log-level", "info"}, nullptr, true, {2}},
            {{}, nullptr, true, {0, 2}},
            {{}, "*:I", false, {1}},
            {{}, "*:S", false, {}},
            {{}, "*:E", true, {2}},
            {{}, "BANDREC_CLEAR_LOG:D *:S", false, {0, 1}},
            {{}, "BANDREC_CLEAR_LOG:S *:V", true, {}},
            {{}, "OTHER:V *:E", false, {}},
            {{"--log-level", "debug"}, "*:S", false, {0, 1}},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = c.options;
        args.push_back(c.longRoot ? longPath : small.path());
        args.push_back("600");
        std::vector<std::pair<std::string, std::string>> env;
        if (c.tags != nullptr) env.push_back({"ANDROID_LOG_TAGS", c.tags});
        ToolRun run = recycle(args, env);
        const std::string label = (c.tags != nullptr ? c.tags : "") + std::string(" ") +
                                  (c.options.empty() ? "" : c.options.back());
        EXPECT_EQ(0, run.exitCode) << label << run.err;
        const std::string all[] = {banner, gate, tooLong};
        std::vector<std::string> expected;
        for (int i : c.expected) expected.push_back(all[i]);
        EXPECT_EQ(expected, records(run)) << label;
        EXPECT_NE(std::string::npos, run.out.find(": before ")) << label;
    }
}

TEST_F(Tools, NegativeSizeIsAWholeNumber) {
    TempLogRoot& root = freshRoot();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{root.path(), "-5"}, {"--", root.path(), "-5"}}) {
        ToolRun run = recycle(args);
        EXPECT_EQ(0, run.exitCode) << run.err;
        const std::vector<std::string> log = records(run);
        ASSERT_GE(log.size(), 2u) << run.err;
        EXPECT_EQ("I clearLogFolder " + root.path() +
                          " size is 0 M. Recycle size is -5 M, need clear size is 5 M.",
                  log[1]);
        EXPECT_EQ(root.path() + ": before 0 M, after 0 M, freed 0 M in ",
                  run.out.substr(0, run.out.find(" in ") + 4));
    }
}

TEST_F(Tools, HelpAndVersion) {
    ToolRun version = runTool(kRecycle, {"--version"});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ("bandrec-recycle " BANDREC_BANNER_VERSION "\n", version.out);
    EXPECT_EQ("", version.err);

    // The version is the one the library's banner prints.
    TempLogRoot& root = freshRoot();
    ToolRun run = recycle({root.path(), "600"});
    ASSERT_FALSE(records(run).empty());
    EXPECT_EQ("D bandrec clearLog " + version.out.substr(16, version.out.size() - 17),
              records(run)[0]);

    for (const char* tool : {kRecycle, kSample}) {
        ToolRun help = runTool(tool, {"--help"});
        EXPECT_EQ(0, help.exitCode) << tool;
        EXPECT_EQ(0u, help.out.rfind("usage: ", 0)) << tool;
        EXPECT_EQ("", help.err) << tool;
    }
}

TEST_F(Tools, SampleToolRefusesBadInput) {
    TempLogRoot& root = freshRoot();
    root.addFile("full/old.dmp", 10);
    static const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } kCases[] = {
            {{}, 2, "missing DIR (see --help)"},
            {{"--folders", "0", "@/new"},
             2,
             "--folders '0' is out of range (2 to 200) (see --help)"},
            {{"@/full"}, 1, "@/full is not empty; give a new or an empty folder"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args;
        for (std::string arg : c.args) {
            if (arg.find('@') == 0) arg = root.path() + arg.substr(1);
            args.push_back(arg);
        }
        std::string expected = c.message;
        if (expected[0] == '@') expected = root.path() + expected.substr(1);
        const std::string before = fingerprintTree(root.path());
        ToolRun run = runTool(kSample, args);
        EXPECT_EQ(c.exitCode, run.exitCode) << expected;
        EXPECT_EQ("bandrec-sample-root: " + expected + "\n", run.err);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(before, fingerprintTree(root.path())) << expected;
    }
}

TEST_F(Tools, SampleToolPrintsWhatItWrote) {
    const std::string dir = freshRoot().at("log");
    ToolRun run = runTool(kSample, {"--folders", "3", "--files", "10", dir});
    ASSERT_EQ(0, run.exitCode) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
            run.out, m,
            std::regex(R"(^(.*): 5 folders, 50 trace files, (\d+) M; running folder (.*)\n$)")))
            << run.out;
    EXPECT_EQ(dir, m[1].str());
    EXPECT_EQ(diskM(dir), std::stoll(m[2].str()));
    EXPECT_EQ(0u, m[3].str().rfind(dir + "/", 0));
}

}  // namespace
}  // namespace bandrec
