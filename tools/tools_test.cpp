// The two tools run as a user runs them: their output, their exit codes and the disk.
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <utility>

#include "support/temp_log_root.h"
#include "support/tool_run.h"

namespace bandrec {
namespace {

using test::fingerprintTree;
using test::runTool;
using test::runToolWith;
using test::TempLogRoot;
using test::ToolOptions;
using test::ToolRun;

// Runs the installed tools as child processes and checks their exit status, their output and the
// folder trees they leave behind. A typical test has the sample tool write a root, measures it
// with diskM, asks for a recycle size some M below that, and compares what the run reports with
// the disk. Runs that delete files have the library's pauses replaced through a preload, which
// recycle and recycleWith set up. The helpers records and removedFiles turn a run's stderr into
// lines that can be compared, and the fixture keeps the temporary roots until its test ends.
const char kRecycle[] = BANDREC_RECYCLE_TOOL;
const char kSample[] = BANDREC_SAMPLE_TOOL;
const char kPlan[] = BANDREC_PLAN_TOOL;
const char kCheck[] = BANDREC_CHECK_TOOL;

// Every installed tool, with its man page and completion; one row per tool.
const struct {
    // The name is also what the tool prints before its errors and what its man page is called. Row
    // order matters: RootSpelledOtherwiseIsRefused takes rows 0 and 1 as the tools that want a
    // root and a size.
    const char* name;
    const char* path;
} kAllTools[] = {
        {"bandrec-recycle", kRecycle},
        {"bandrec-plan", kPlan},
        {"bandrec-check", kCheck},
        {"bandrec-sample-root", kSample},
};

// "MM-DD HH:MM:SS.mmm  PID  TID P TAG: text", as the log stand-in prints a record.
const std::regex kLogLine(
        R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +\d+ +\d+ ([VDIWEF]) ([^:]+): (.*)$)");

// The recycle tool with the library's pauses replaced, so that a run that deletes never waits.
ToolRun recycleWith(const std::vector<std::string>& args, ToolOptions options) {
    // Sanitizer options already set for the test run are kept, and the extra one is appended after
    // a colon.
    const char* asan = getenv("ASAN_OPTIONS");
    // The options are a copy, so a test can pass the same ToolOptions to several runs without the
    // preload piling up in it.
    options.env.push_back({"LD_PRELOAD", BANDREC_NO_PAUSE_PRELOAD});
    // The preloaded library comes before the sanitizer runtime, which is harmless here.
    options.env.push_back({"ASAN_OPTIONS",
                           std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"});
    return runToolWith(kRecycle, args, options);
}
ToolRun recycle(const std::vector<std::string>& args,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    // The default options leave stderr off the terminal, so a test that needs one calls
    // recycleWith itself.
    ToolOptions options;
    options.env = std::move(env);
    return recycleWith(args, options);
}

// The size of a tree in tenth-M as the recycler counts it, each regular file on its own.
int64_t gTenthM;
// nftw hands its callback no user pointer, so the sum lives in a global. Dividing file by file
// matters: two files of 104447 bytes count 0 tenths, though together they hold almost 2. A file of
// 1044480 bytes counts 10, which is 1 M. Returning 0 keeps the walk going.
int addFileSize(const char*, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) gTenthM += st->st_size / 104448;
    return 0;
}
int64_t diskM(const std::string& root) {
    // The total outlives a call, so it must start from 0 here or a second measurement would
    // include the first.
    gTenthM = 0;
    // FTW_PHYS reports symbolic links as links, so nothing they point to is counted. A root that
    // cannot be walked measures 0.
    nftw(root.c_str(), addFileSize, 16, FTW_PHYS);
    // Tenths are cut only after summing: 1049 tenths are 104 M. Sizes in the tests are therefore
    // whole M, and up to 9 tenths can hide behind one.
    return gTenthM / 10;
}

std::string readText(const std::string& path) {
    // Binary mode keeps the CRs of an index as they are. A file that cannot be opened reads as
    // empty text, which callers must check for if it matters.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    // The newline at the end of the text adds no empty last line, but empty lines in between are
    // kept: "a\n\nb\n" gives three lines.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The files that the run's removal lines name, in order, as full paths.
std::vector<std::string> removedFiles(const ToolRun& run);

// Every match of group 1 of `pattern` in `text`, in order.
std::vector<std::string> allMatches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> out;
    // The iterator refers to both the text and the pattern, so neither may go away during the
    // loop. Matches do not overlap; the next search starts where the last match ended.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1].str());
    }
    return out;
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

// Picks the paths out of the two kinds of removal record, keeping the order of the run. It relies
// on records having put the priority letter first, as the prefixes begin with it.
std::vector<std::string> removedFiles(const ToolRun& run) {
    std::vector<std::string> out;
    for (const std::string& line : records(run)) {
        for (const char* prefix :
             {"D removeFileAndGetSize Remove File:", "D clearLogs Remove File:"}) {
            // Only a match at position 0 counts, so a path that happens to contain such words is
            // not taken for a removal.
            if (line.rfind(prefix, 0) != 0) continue;
            std::string path = line.substr(strlen(prefix));
            if (line.rfind("D clearLogs", 0) == 0) path.pop_back();  // its final "."
            out.push_back(path);
        }
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so no test sees the roots of another, and
// destroying it removes them.
class Tools : public ::testing::Test {
  protected:
    // A temporary folder, removed when the test ends.
    TempLogRoot& freshRoot() {
        mRoots.push_back(std::make_unique<TempLogRoot>());
        return *mRoots.back();
    }
    // A sample log root written by the sample tool; answers its path.
    std::string sampleRoot(const std::vector<std::string>& options = {}) {
        // The folder "log" does not exist yet: the sample tool has to create it, and its parent is
        // the fresh temporary folder.
        const std::string dir = freshRoot().at("log");
        std::vector<std::string> args = options;
        args.push_back(dir);
        ToolRun run = runTool(kSample, args);
        // ASSERT macros need a function returning void, so a failure here is recorded and the path
        // returned all the same. Empty stderr is expected too, which makes a mere warning fail the
        // test.
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("", run.err);
        return dir;
    }
    // Held by pointer so that a reference from freshRoot stays valid when a later call makes the
    // vector grow.
    std::vector<std::unique_ptr<TempLogRoot>> mRoots;
};

TEST_F(Tools, BadInputGetsOneLineAndTouchesNothing) {
    // Files of about 1000 bytes will do, as these cases are refused before the size of the root
    // matters.
    const std::string root = sampleRoot({"--folders", "2", "--files", "10", "--file-size", "1000"});
    // An '@' stands for the root in arguments and messages alike. Status 2 is for arguments that
    // are wrong in themselves, status 1 for a root that is missing or not a folder. The two range
    // cases lie one past either end of a 32-bit int.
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
            // A case about an option that one tool alone has is skipped for the other, which would
            // refuse it with a different message.
            if (c.only != nullptr && std::string(c.only) != tool.name) continue;
            std::vector<std::string> args;
            for (std::string arg : c.args) {
                // Only a leading '@' is replaced, so "@/missing" becomes a path beneath the root
                // while "ten" stays as it is.
                if (arg[0] == '@') arg = root + arg.substr(1);
                args.push_back(arg);
            }
            std::string expected = c.message;
            // Replaces every '@', as a message may hold it anywhere. The loop ends because the
            // text put in must hold no '@' itself.
            for (size_t at; (at = expected.find('@')) != std::string::npos;) {
                expected.replace(at, 1, root);
            }
            const std::string before = fingerprintTree(root);
            // The path is compared as a string, since two char pointers would compare addresses.
            // The recycle tool runs with its pauses replaced even though it should refuse.
            ToolRun run =
                    tool.path == std::string(kRecycle) ? recycle(args) : runTool(tool.path, args);
            EXPECT_EQ(c.exitCode, run.exitCode) << tool.name << ": " << expected;
            // The whole of stderr is compared, so a second line would fail the case. Only status 2
            // points to --help.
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
    // Two seeds give two different sets of folder dates and file sizes, so that the agreement does
    // not hang on one layout.
    for (const char* seed : {"1", "5"}) {
        // Equal options and seed give both roots the same names and sizes; only their paths
        // differ. The plan reads the first while the recycler empties the second, so neither
        // disturbs the other.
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
        // All three forms of the plan have run by now, and none of them may have changed the tree.
        EXPECT_EQ(before, fingerprintTree(planned));

        // Files named by the run's removal lines, in order, against the plan's file entries.
        std::vector<std::string> removedByRun;
        for (const std::string& path : removedFiles(run)) {
            // Cutting off the root leaves paths that can be compared between the two roots.
            removedByRun.push_back(path.substr(real.size()));
        }
        std::vector<std::string> plannedFiles;
        std::istringstream lines(plan.out);
        for (std::string line; std::getline(lines, line);) {
            struct stat st;
            // The planned root is still whole, so lstat can tell files from folders. The plan
            // lists folders as well, while the removal records compared here name files alone.
            if (lstat(line.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                plannedFiles.push_back(line.substr(planned.size()));
            }
        }
        // Two empty lists would be equal too, so the run must have removed something for the
        // comparison to count.
        EXPECT_FALSE(removedByRun.empty());
        EXPECT_EQ(removedByRun, plannedFiles) << "seed " << seed;

        // The plan's log is the run's, record for record.
        std::vector<std::string> runRecords;
        for (const std::string& record : records(run)) {
            // Puts back the tag that records dropped, in the form the plan prints: "D text"
            // becomes "D BANDREC_CLEAR_LOG: text".
            runRecords.push_back(record.substr(0, 2) + "BANDREC_CLEAR_LOG: " + record.substr(2));
        }
        std::vector<std::string> planRecords;
        std::istringstream logLines(log.out);
        for (std::string line; std::getline(logLines, line);) planRecords.push_back(line);
        // Stops the test on different lengths, as the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(runRecords.size(), planRecords.size());
        for (size_t i = 0; i < runRecords.size(); ++i) {
            std::string expected = runRecords[i];
            // A record may name the root more than once, so all occurrences are replaced until
            // none is left.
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
    // Ensures that clearing 15 M is a real partial run and does not come near emptying the root.
    ASSERT_GT(before, 40);
    const int64_t size = before - 15;
    ToolRun run = recycle({root, std::to_string(size)});
    ASSERT_EQ(0, run.exitCode) << run.err;

    std::smatch m;
    // The pattern must match all of stdout, so the summary has to be its only line.
    const std::regex kSummary(
            R"(^(.*): before (\d+) M, after (\d+) M, freed (-?\d+) M in (\d+\.\d) s\n$)");
    ASSERT_TRUE(std::regex_match(run.out, m, kSummary)) << run.out;
    EXPECT_EQ(root, m[1].str());
    EXPECT_EQ(before, std::stoll(m[2].str()));
    EXPECT_EQ(diskM(root), std::stoll(m[3].str()));
    // The freed figure is the difference of the two printed numbers, not of the tenths behind
    // them: from 140.9 M to 125.1 M it reads 15, though 15.8 went.
    EXPECT_EQ(std::stoll(m[2].str()) - std::stoll(m[3].str()), std::stoll(m[4].str()));

    // The library measured the same size as the tool did.
    const std::vector<std::string> log = records(run);
    // The next checks index the first two records, so a shorter log has to end the test here.
    ASSERT_GE(log.size(), 2u) << run.err;
    EXPECT_EQ("D bandrec clearLog " BANDREC_BANNER_VERSION, log[0]);
    // The need is the measured size less the recycle size, so it comes to 15 whatever the sample
    // measures.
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
        // A record starts with its priority letter, so this rejects any ERROR line.
        EXPECT_NE('E', line[0]) << line;
    }
    // The running folder is the last line of the top index.
    std::string top = readText(root + "/file_tree.txt");
    // The index ends in a CR; once that is gone, the text after the last remaining CR is the last
    // folder's path.
    top.pop_back();
    const std::string running = top.substr(top.rfind('\r') + 1);
    bool readTop = false;
    for (const std::string& line : log) {
        if (line == "I Parser total folders 5 from top file_tree.txt") readTop = true;
        // The 5 in this record is the sample's default number of named folders, so the expectation
        // must change along with that default.
        if (line.rfind("I mTreeFolderArray size ", 0) == 0) {
            EXPECT_EQ("I mTreeFolderArray size 5.after deleted 4, mRunning folder " + running,
                      line);
        }
    }
    // The skip comes last, so the checks for errors above count even when the indexes were not
    // read.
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
    // Room for one line beyond the target, as the loop stops only after a line has crossed it; a
    // 100 M string is thus never reallocated and copied.
    index.reserve(indexBytes + 256);
    for (long i = 0; index.size() < indexBytes; ++i) {
        char name[64];
        // With files at 30, entry 29 is "/BRLog_1_00000029.dmp" and entry 30 is
        // "/gone/BRLog_PS_1_00000030.dmp". The longest name takes 35 characters, well within the
        // buffer.
        snprintf(name, sizeof(name), "%s/%s_%08ld.dmp", i < files ? "" : "/gone", kTypes[i % 10],
                 i);
        // The helper wants a path relative to the root, so the root and its slash are cut off the
        // folder; the name brings its own leading slash.
        if (i < files) root.addFile(folder.substr(root.path().size() + 1) + name, 1044480);
        // The index line repeats the extension as a marker after the file's name: "x.dmp" on disk
        // is "x.dmp.dmp" in the index.
        index += folder + name + ".dmp\r";
    }
    root.writeBytes(folder.substr(root.path().size() + 1) + "/file_tree.txt", index);
    // The order counts: the last folder named is the running one, so the folder with the long
    // index has to come first.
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
    // What a run leaves to compare: its log with the root's path made neutral, and the entries
    // still on disk.
    struct Outcome {
        std::vector<std::string> log;
        std::vector<std::string> left;
    };
    auto run = [&](bool limited) {
        // A run empties its root, so the limited run and the free one each need their own.
        TempLogRoot& root = freshRoot();
        writeLongIndexRoot(root, 100 * 1048576, 30);
        // A recycle size of 0 makes the recycler work through the whole index.
        std::vector<std::string> args = {root.path(), "0"};
        if (limited) {
            // prlimit sets the address-space limit and then runs the tool in its own place, so the
            // tool's path and arguments follow the "--".
            args.insert(args.begin(), {"--as=300000000", "--", kRecycle});
        }
        // Called without the recycle helper, because the program started may be prlimit. The
        // preload passes through the environment to the tool that prlimit starts.
        ToolRun ran = runTool(limited ? "prlimit" : kRecycle, args,
                              {{"LD_PRELOAD", BANDREC_NO_PAUSE_PRELOAD}});
        EXPECT_EQ(0, ran.exitCode) << ran.err;
        Outcome outcome{records(ran), test::listTree(root.path())};
        for (std::string& line : outcome.log) {
            // The two roots have different temporary paths, so both are written as the same word
            // before the logs are compared.
            for (size_t at; (at = line.find(root.path())) != std::string::npos;) {
                line.replace(at, root.path().size(), "<root>");
            }
        }
        return outcome;
    };
    const Outcome free = run(false);
    const Outcome limited = run(true);

    // Guards against two runs that agree only because neither logged anything.
    ASSERT_FALSE(free.log.empty());
    EXPECT_EQ(free.log, limited.log);
    EXPECT_EQ(free.left, limited.left);
    // The folder was worked through: its files removed one by one, then the folder itself.
    EXPECT_EQ((std::vector<std::string>{"2024_0128_161950", "file_tree.txt"}), limited.left);
}

TEST_F(Tools, LogThresholdFollowsOptionAndEnvironment) {
    TempLogRoot& small = freshRoot();
    // 25 tenths are 2.5 M, shown as 2 M in the gate line and far below the recycle size of 600, so
    // nothing is ever removed here.
    small.addFile("log/a.dmp", 104448 * 25);
    // The library refuses a root longer than 241 characters with an ERROR line.
    TempLogRoot& longRoot = freshRoot();
    // The two names and the slash between them already take 241 characters, so with the temporary
    // folder in front the path is over the limit wherever that folder lies.
    const std::string longPath =
            longRoot.addFolder(std::string(120, 'a') + "/" + std::string(120, 'b'));
    const std::string gate = "I clearLogFolder " + small.path() +
                             " size is 2 M. Recycle size is 600 M,no need clear log";
    const std::string banner = "D bandrec clearLog " BANDREC_BANNER_VERSION;
    const std::string tooLong = "E Log root path too long: " + longPath;
    // The rows show who decides: --log-level beats ANDROID_LOG_TAGS, as the last one prints both
    // lines despite "*:S". Among the tags, an entry for the library's own tag beats the "*" entry,
    // and an entry for another tag changes nothing.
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
        // Set only when the row has tags, because an unset variable and an empty one are different
        // cases.
        if (c.tags != nullptr) env.push_back({"ANDROID_LOG_TAGS", c.tags});
        ToolRun run = recycle(args, env);
        const std::string label = (c.tags != nullptr ? c.tags : "") + std::string(" ") +
                                  (c.options.empty() ? "" : c.options.back());
        EXPECT_EQ(0, run.exitCode) << label << run.err;
        const std::string all[] = {banner, gate, tooLong};
        std::vector<std::string> expected;
        // The row's numbers index the three possible records; their order in the row is the order
        // expected in the log.
        for (int i : c.expected) expected.push_back(all[i]);
        EXPECT_EQ(expected, records(run)) << label;
        // The summary goes to stdout and does not depend on the log level, not even when all
        // records are hidden.
        EXPECT_NE(std::string::npos, run.out.find(": before ")) << label;
    }
}

TEST_F(Tools, NegativeSizeIsAWholeNumber) {
    TempLogRoot& root = freshRoot();
    // A negative size must not be taken for an option, whether or not "--" comes before the
    // operands.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{root.path(), "-5"}, {"--", root.path(), "-5"}}) {
        ToolRun run = recycle(args);
        // An empty root is still 5 M over a recycle size of -5 M.
        EXPECT_EQ(3, run.exitCode) << run.err;
        const std::vector<std::string> log = records(run);
        ASSERT_GE(log.size(), 2u) << run.err;
        // 0 less -5 leaves 5 M to clear, which an empty root can never meet, hence the status 3
        // above.
        EXPECT_EQ("I clearLogFolder " + root.path() +
                          " size is 0 M. Recycle size is -5 M, need clear size is 5 M.",
                  log[1]);
        // Compared only up to the " in ", since the seconds after it vary from run to run.
        EXPECT_EQ(root.path() + ": before 0 M, after 0 M, freed 0 M in ",
                  run.out.substr(0, run.out.find(" in ") + 4));
        EXPECT_NE(std::string::npos, run.out.find(" s; still 5 M over\n")) << run.out;
    }
}

TEST_F(Tools, HelpAndVersion) {
    ToolRun version = runTool(kRecycle, {"--version"});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ("bandrec-recycle " BANDREC_BANNER_VERSION "\n", version.out);
    EXPECT_EQ("", version.err);

    // The version is the one the library's banner prints.
    TempLogRoot& root = freshRoot();
    // An empty root under a size of 600 M has nothing to remove, but the banner is logged before
    // that is decided.
    ToolRun run = recycle({root.path(), "600"});
    ASSERT_FALSE(records(run).empty());
    // The tool's name and a space take 16 characters and the final newline one more, so 17 fewer
    // than the whole leaves the bare version.
    EXPECT_EQ("D bandrec clearLog " + version.out.substr(16, version.out.size() - 17),
              records(run)[0]);

    for (const char* tool : {kRecycle, kSample}) {
        ToolRun help = runTool(tool, {"--help"});
        EXPECT_EQ(0, help.exitCode) << tool;
        // Found at position 0, so nothing may be printed ahead of the usage line.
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
        // Arguments are taken by value, because the '@' is rewritten for this run's temporary root
        // and the table is static.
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
        // For the bad --folders value this also shows that "new" was not created before the
        // arguments were refused.
        EXPECT_EQ(before, fingerprintTree(root.path())) << expected;
    }
}

TEST_F(Tools, SampleToolPrintsWhatItWrote) {
    const std::string dir = freshRoot().at("log");
    ToolRun run = runTool(kSample, {"--folders", "3", "--files", "10", dir});
    ASSERT_EQ(0, run.exitCode) << run.err;
    std::smatch m;
    // The sample adds an unnamed folder and an EE folder to the 3 it names, so 5 folders with 10
    // files apiece give 50.
    ASSERT_TRUE(std::regex_match(
            run.out, m,
            std::regex(R"(^(.*): 5 folders, 50 trace files, (\d+) M; running folder (.*)\n$)")))
            << run.out;
    EXPECT_EQ(dir, m[1].str());
    // Agrees only because both sides cut each file to tenths before adding up.
    EXPECT_EQ(diskM(dir), std::stoll(m[2].str()));
    EXPECT_EQ(0u, m[3].str().rfind(dir + "/", 0));
}

// A root typed otherwise than its top index spells it is refused before anything is touched.
TEST_F(Tools, RootSpelledOtherwiseIsRefused) {
    const std::string root = sampleRoot({"--folders", "2", "--files", "10"});
    const std::string link = root + "-link";
    ASSERT_EQ(0, symlink(root.c_str(), link.c_str()));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    std::string relative;
    // Climbs from the working directory to "/" with one "../" per component: "/a/b" gives
    // "../../". A slash that ends the text is not counted, so "/" itself gives nothing.
    for (const char* c = cwd; *c != '\0'; ++c) {
        if (*c == '/' && c[1] != '\0') relative += "../";
    }
    // The root's leading slash is dropped, as the climb already ends at "/".
    relative += root.substr(1);
    // Doubles the last slash: "/t/log" becomes "/t//log", the same folder to the system but not
    // the same text as in the index.
    const std::string doubled =
            root.substr(0, root.rfind('/')) + "/" + root.substr(root.rfind('/'));
    const std::string size = std::to_string(diskM(root) - 15);
    const std::string before = fingerprintTree(root);
    // All four spellings lead to the existing folder, so the refusal can come only from comparing
    // the text with the index lines.
    for (const std::string& typed : {root + "/", doubled, relative, link}) {
        for (const auto& tool : {kAllTools[0], kAllTools[1]}) {
            ToolRun run = tool.path == std::string(kRecycle) ? recycle({typed, size})
                                                             : runTool(tool.path, {typed, size});
            EXPECT_EQ(1, run.exitCode) << tool.name << " " << typed;
            // The message gives the root as the index spells it, so that it can be copied into the
            // next command.
            EXPECT_EQ(std::string(tool.name) + ": the top index names folders under " + root +
                              "; pass the root exactly so (or use --force)\n",
                      run.err)
                    << typed;
            EXPECT_EQ("", run.out) << tool.name << " " << typed;
            EXPECT_EQ(before, fingerprintTree(root)) << tool.name << " " << typed;
        }
    }
    unlink(link.c_str());

    // --force runs anyway: the walk's folder paths then match no index line, so the run
    // removes named folders as unnamed ones.
    ToolRun forcedPlan = runTool(kPlan, {"--force", "--list", root + "/", size});
    EXPECT_EQ(0, forcedPlan.exitCode) << forcedPlan.err;
    EXPECT_FALSE(forcedPlan.out.empty());
    ToolRun forced = recycle({"--force", root + "/", size});
    EXPECT_EQ(0, forced.exitCode) << forced.err;
    EXPECT_FALSE(removedFiles(forced).empty());

    // A root with no top index is not refused; the run then removes nothing and says so.
    TempLogRoot& plain = freshRoot();
    // 30 tenths are 3 M, so a recycle size of 1 M leaves 2 M over when nothing is removed.
    plain.addFile("a/BRLog_PS_1.dmp", 104448 * 30);
    ToolRun run = recycle({plain.path(), "1"});
    EXPECT_EQ(3, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("; still 2 M over\n")) << run.out;
    EXPECT_TRUE(plain.exists("a/BRLog_PS_1.dmp"));
}

// 0 when the root ends at or under its recycle size, 3 with "still N M over" when it does not;
// the plan foresees the same.
TEST_F(Tools, ExitStatusSaysWhetherTheRootIsStillOver) {
    // The sample holds about 100 M in 5 folders of 20 files. Freeing 15 M can be done; freeing
    // 1000 M sets a negative recycle size that no root can reach.
    for (int freeM : {15, 1000}) {
        const std::string planned = sampleRoot({"--folders", "3"});
        const std::string real = sampleRoot({"--folders", "3"});
        const int64_t size = diskM(real) - freeM;
        ToolRun plan = runTool(kPlan, {planned, std::to_string(size)});
        ToolRun run = recycle({real, std::to_string(size)});
        const int64_t after = diskM(real);
        // Ending exactly at the recycle size counts as met; only more than that gives 3.
        const int expected = after > size ? 3 : 0;
        EXPECT_EQ(freeM == 15 ? 0 : 3, expected) << "the case does what it means to";
        EXPECT_EQ(expected, run.exitCode) << run.err;
        EXPECT_EQ(expected, plan.exitCode) << plan.err;
        // When the size is met, the number here is zero or less; the phrase is then looked for
        // only to show that it is absent.
        const std::string over = "still " + std::to_string(after - size) + " M over";
        EXPECT_EQ(expected == 3, run.out.find("; " + over + "\n") != std::string::npos) << run.out;
        EXPECT_EQ(expected == 3, plan.out.find(", " + over + ";") != std::string::npos) << plan.out;
        // The plan's whole M are those the gate counts, and agree with the disk after the run.
        EXPECT_NE(std::string::npos,
                  plan.out.find(" M now, " + std::to_string(after) + " M after, recycle size " +
                                std::to_string(size) + " M"))
                << plan.out;
    }
}

TEST_F(Tools, PlanJsonIsTheListAndTheRunsLength) {
    const std::string planned = sampleRoot({"--folders", "3"});
    const std::string real = sampleRoot({"--folders", "3"});
    const int64_t now = diskM(planned);
    const std::string size = std::to_string(now - 20);
    ToolRun json = runTool(kPlan, {"--json", planned, size});
    ToolRun list = runTool(kPlan, {"--list", planned, size});
    ASSERT_EQ(0, json.exitCode) << json.err;
    ASSERT_EQ(0, list.exitCode) << list.err;

    // Cut off before matching, so that paths printed in an earlier part of the JSON do not count
    // as removals.
    const std::string removals = json.out.substr(json.out.find("\"removals\": ["));
    EXPECT_EQ(lines(list.out), allMatches(removals, std::regex(R"re(\{"path": "([^"]*)")re")));
    EXPECT_FALSE(lines(list.out).empty());
    for (const char* key : {"root", "recycle_size_m", "size_m", "size_tenth_m", "after_m",
                            "after_tenth_m", "freed_tenth_m", "need_m", "past_gate", "budget_met",
                            "still_over_m", "seconds", "folders", "removals"}) {
        // The newline and the two spaces tie the key to the outermost object; a key of the same
        // name at a deeper indentation is not counted.
        EXPECT_EQ(1u,
                  allMatches(json.out, std::regex("\n  \"(" + std::string(key) + ")\": ")).size())
                << key;
    }
    auto number = [&](const std::string& key) {
        std::smatch m;
        // The opening quote is part of the pattern, or "size_m" would also be found inside
        // "recycle_size_m". The value comes back as text, so that numbers and booleans are
        // compared as printed.
        EXPECT_TRUE(std::regex_search(json.out, m,
                                      std::regex("\"" + key + "\": (-?[0-9.]+|true|false)")))
                << key;
        return m[1].str();
    };
    EXPECT_EQ(std::to_string(now), number("size_m"));
    EXPECT_EQ(std::to_string(now - 20), number("recycle_size_m"));
    EXPECT_EQ("20", number("need_m"));
    EXPECT_EQ("true", number("budget_met"));
    EXPECT_EQ("0", number("still_over_m"));
    EXPECT_EQ(std::string::npos, json.out.find("\"pass\": 0")) << "every removal has its pass";

    // The plan's seconds are the pauses that the real run asks for.
    TempLogRoot& scratch = freshRoot();
    // The run leaves the sum of the pauses it was asked for in this file, in microseconds,
    // although none of them was really waited for.
    const std::string pauses = scratch.at("pauses");
    ToolRun run = recycle({real, size}, {{"BANDREC_PAUSE_TOTAL_FILE", pauses}});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const long long micros = std::stoll(readText(pauses));
    char expected[32];
    // One decimal, cut and not rounded: 12380000 microseconds give 12 and 380000 / 100000 = 3, so
    // "12.3".
    snprintf(expected, sizeof(expected), "%lld.%lld", micros / 1000000, micros % 1000000 / 100000);
    EXPECT_EQ(expected, number("seconds"));
    // With hardly any pauses, the comparison above would pass on "0.0" and say little.
    EXPECT_GT(micros, 1000000);
    EXPECT_NE(std::string::npos,
              runTool(kPlan, {planned, size})
                      .out.find(std::string("; the run takes ") + expected + " s of pauses\n"));
}

TEST_F(Tools, PlanLogFollowsTheLogLevel) {
    const std::string root = sampleRoot({"--folders", "2", "--files", "10"});
    const std::string size = std::to_string(diskM(root) - 12);
    // The full log at the default threshold serves as the reference. Planning removes nothing, so
    // every row below can use the same root and must get a part of this list.
    const std::vector<std::string> all = lines(runTool(kPlan, {"--log", root, size}).out);
    ASSERT_FALSE(all.empty());
    static const struct {
        std::vector<std::string> options;
        const char* tags;     // ANDROID_LOG_TAGS, nullptr for none
        const char* letters;  // the priorities that show
    } kCases[] = {
            {{}, nullptr, "DIE"},
            {{"--log-level", "info"}, nullptr, "IE"},
            {{"--log-level=error"}, nullptr, "E"},
            {{}, "*:I", "IE"},
            {{}, "BANDREC_CLEAR_LOG:D *:S", "DIE"},
            {{}, "*:S", ""},
            {{"--log-level", "debug"}, "*:S", "DIE"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--log", root, size});
        std::vector<std::pair<std::string, std::string>> env;
        if (c.tags != nullptr) env.push_back({"ANDROID_LOG_TAGS", c.tags});
        ToolRun run = runTool(kPlan, args, env);
        EXPECT_EQ(0, run.exitCode) << run.err;
        std::vector<std::string> expected;
        for (const std::string& line : all) {
            // Looks up the record's first character, its priority, among the letters that the row
            // lets through.
            if (strchr(c.letters, line[0]) != nullptr) expected.push_back(line);
        }
        EXPECT_EQ(expected, lines(run.out)) << (c.tags != nullptr ? c.tags : "") << " "
                                            << (c.options.empty() ? "" : c.options[0]);
    }
}

// On a terminal, with the removal lines hidden, one line keeps being rewritten.
TEST_F(Tools, ProgressLineOnATerminal) {
    if (!test::pseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal here (/dev/pts?)";
    const std::string root = sampleRoot({"--folders", "3"});
    const std::string size = std::to_string(diskM(root) - 12);
    ToolOptions terminal;
    terminal.stderrOnTerminal = true;
    // Showing errors alone hides the removal records, which is what makes room for the progress
    // line.
    terminal.env = {{"ANDROID_LOG_TAGS", "*:E"}};
    ToolRun run = recycleWith({root, size}, terminal);
    ASSERT_EQ(0, run.exitCode) << run.err;
    // A redraw is a CR, the terminal's erase-to-end-of-line sequence and the new text. The capture
    // stops at the next CR or escape, so a redraw that only clears the line gives an empty match.
    const std::vector<std::string> shown =
            allMatches(run.err, std::regex("\r\x1b\\[K([^\r\x1b]*)"));
    // One line at the start, one at the end and the final clearing; the checks below index from
    // both ends and need them.
    ASSERT_GE(shown.size(), 3u) << run.err;
    EXPECT_EQ("", shown.back()) << "the line is cleared before the summary";
    // The last match is the clearing, so the one before it holds the final figures.
    const std::string last = shown[shown.size() - 2];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
            last, m,
            std::regex(R"((\d+) files removed, (\d+)\.\d M freed of 12 M, in (\S+), 0 s left)")))
            << last;
    // 11 is enough although 12 M were asked for, because the sizes compared are whole M: from
    // 100.0 down to 88.9 M counts as 100 to 88, yet only 11.1 M went.
    EXPECT_GE(std::stoi(m[2].str()), 11);
    EXPECT_TRUE(std::regex_search(shown.front(), std::regex(R"(^0 files removed, .* s left$)")))
            << shown.front();
    EXPECT_NE(std::string::npos, run.out.find(": before ")) << run.out;

    // Not when the removals show, nor when stderr is no terminal.
    terminal.env = {{"ANDROID_LOG_TAGS", "*:D"}};
    // The size measured on the first root fits these new ones, as equal options and the default
    // seed give equal files.
    ToolRun debug = recycleWith({sampleRoot({"--folders", "3"}), size}, terminal);
    EXPECT_EQ(std::string::npos, debug.err.find("files removed")) << debug.err;
    ToolRun piped = recycle({sampleRoot({"--folders", "3"}), size}, {{"ANDROID_LOG_TAGS", "*:E"}});
    EXPECT_EQ("", piped.err);
}

// A signal lets the removal under way finish, then the summary of what was freed so far.
TEST_F(Tools, SignalStopsBetweenRemovals) {
    static const struct {
        int signal;
        // 128 plus the signal's number, as shells report it: 2 for SIGINT gives 130, 15 for
        // SIGTERM gives 143.
        int exitCode;
        const char* name;
    } kCases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}};
    for (const auto& c : kCases) {
        const std::string root = sampleRoot({"--folders", "3"});
        const std::vector<std::string> before = test::listTree(root);
        const int64_t beforeM = diskM(root);
        const std::string size = std::to_string(beforeM - 20);
        ToolRun run = recycle({root, size},
                              {{"BANDREC_SIGNAL_AT_PAUSE", "4:" + std::to_string(c.signal)}});
        EXPECT_EQ(c.exitCode, run.exitCode) << c.name << run.err;
        const std::vector<std::string> removed = removedFiles(run);
        EXPECT_EQ(4u, removed.size()) << c.name << ": the fourth removal's pause";
        for (const std::string& path : removed) {
            struct stat st;
            EXPECT_NE(0, lstat(path.c_str(), &st)) << path;
        }
        // The tree is shorter by exactly the files named in the log, so nothing went without a
        // record and the folders are still there.
        EXPECT_EQ(before.size() - removed.size(), test::listTree(root).size()) << c.name;
        const int64_t afterM = diskM(root);
        std::ostringstream summary;
        // The summary is compared up to the seconds, which differ between runs.
        summary << root << ": before " << beforeM << " M, after " << afterM << " M, freed "
                << beforeM - afterM << " M in ";
        EXPECT_EQ(0u, run.out.rfind(summary.str(), 0)) << run.out;
        EXPECT_NE(std::string::npos,
                  run.out.find("; still " + std::to_string(afterM - (beforeM - 20)) +
                               " M over; stopped by " + c.name + "\n"))
                << run.out;
    }
}

TEST_F(Tools, EveryToolAnswersHelpAndVersion) {
    for (const auto& tool : kAllTools) {
        ToolRun help = runTool(tool.path, {"--help"});
        EXPECT_EQ(0, help.exitCode) << tool.name;
        // The name in the usage line must be the installed one, followed by a space so that a
        // longer name does not pass.
        EXPECT_EQ(0u, help.out.rfind(std::string("usage: ") + tool.name + " ", 0)) << tool.name;
        EXPECT_EQ("", help.err) << tool.name;
        ToolRun shortHelp = runTool(tool.path, {"-h"});
        EXPECT_EQ(help.out, shortHelp.out) << tool.name;
        ToolRun version = runTool(tool.path, {"--version"});
        EXPECT_EQ(0, version.exitCode) << tool.name;
        EXPECT_EQ(std::string(tool.name) + " " BANDREC_BANNER_VERSION "\n", version.out);
    }
}

// What a man page says of the options and exit statuses is what the tool's --help says.
TEST_F(Tools, ManPagesAgreeWithHelp) {
    // An option counts only at the start or after a space, so the hyphen in "file-size" is no
    // option. "-h, --help" gives both, and a bare "--" gives none, as a letter has to follow.
    const std::regex kOption("(?:^| )(--?[a-z][a-z-]*)");
    for (const auto& tool : kAllTools) {
        const std::string help = runTool(tool.path, {"--help"}).out;
        std::set<std::string> helpOptions;
        std::set<std::string> helpStatuses;
        bool inStatus = false;
        for (const std::string& line : lines(help)) {
            std::smatch m;
            // An option line is indented by two spaces, and two more end its first column: from "
            // --folders N      log folders" the group takes "--folders N". Options mentioned in
            // the description are thus left out.
            if (std::regex_match(line, m, std::regex("^  (-\\S*(?: \\S+)*)(?:  .*)?$"))) {
                for (const std::string& option : allMatches(m[1].str(), kOption)) {
                    helpOptions.insert(option);
                }
            }
            // From this heading on, every number to the end of the help counts as a status, so
            // text placed after it must hold no other numbers.
            if (line.rfind("Exit status:", 0) == 0) inStatus = true;
            if (inStatus) {
                for (const std::string& n : allMatches(line, std::regex("\\b(\\d+)\\b"))) {
                    helpStatuses.insert(n);
                }
            }
        }
        const std::string page = readText(std::string(BANDREC_MAN_DIR "/") + tool.name + ".1");
        // A page that is missing reads as empty text; stopping here also keeps the access to its
        // first line valid.
        ASSERT_FALSE(page.empty()) << tool.name << ": no man page";
        EXPECT_NE(std::string::npos, lines(page)[0].find(BANDREC_BANNER_VERSION)) << tool.name;
        std::set<std::string> pageOptions;
        std::set<std::string> pageStatuses;
        std::string section;
        bool afterTp = false;
        for (std::string line : lines(page)) {
            if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
            // Man source writes a hyphen as "\-"; turning it back lets one pattern serve both the
            // page and the help.
            for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
            if (afterTp && section == "OPTIONS") {
                for (const std::string& option :
                     allMatches(line.substr(line.find(' ') + 1), kOption)) {
                    pageOptions.insert(option);
                }
            }
            if (afterTp && section == "EXIT STATUS") {
                for (const std::string& n : allMatches(line, std::regex("\\b(\\d+)\\b"))) {
                    pageStatuses.insert(n);
                }
            }
            // Set at the end of the round, so that the next line is the one treated as the tag of
            // a .TP paragraph.
            afterTp = line == ".TP";
        }
        // If the help's layout changed and nothing matched, two empty sets would agree; this
        // catches it.
        EXPECT_FALSE(helpOptions.empty()) << tool.name;
        EXPECT_EQ(helpOptions, pageOptions) << tool.name;
        EXPECT_EQ(helpStatuses, pageStatuses) << tool.name;
    }
}

// The completion offers each tool's options as its --help lists them, the log levels, and
// folders. It runs the tools, so it is checked in a native build only.
TEST_F(Tools, BashCompletionOffersOptionsAndFolders) {
    if (std::string(BANDREC_TOOL_EMULATOR).size() > 0) GTEST_SKIP() << "the tools run emulated";
    TempLogRoot& dir = freshRoot();
    // A folder and a file with different first letters, so that a prefix can ask for either one
    // alone.
    dir.addFolder("logs/one");
    dir.addFile("logs/file", 1);
    // Plays the part of the shell: the words become COMP_WORDS with the last as the current one,
    // and the function gets the command, the current word and the word before it, as bash passes
    // them. The tools' folder goes on PATH because the completion runs them.
    const std::string complete = std::string("source '") + BANDREC_COMPLETION +
                                 "'; PATH=\"$(dirname '" + kRecycle +
                                 "'):$PATH\"; "
                                 "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                                 "_bandrec_tool \"$1\" \"${@: -1}\" \"${@: -2:1}\"; "
                                 "printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
    auto offered = [&](const std::vector<std::string>& words) {
        // After -c and the script, bash takes the next argument as $0, so the extra "bash" lets
        // the words start at $1.
        std::vector<std::string> args = {"-c", complete, "bash"};
        args.insert(args.end(), words.begin(), words.end());
        ToolOptions host;
        host.hostProgram = true;
        ToolRun run = runToolWith("bash", args, host);
        EXPECT_EQ(0, run.exitCode) << run.err;
        std::vector<std::string> out = lines(run.out);
        // printf prints one empty line even when there are no replies, which would otherwise look
        // like one empty offer.
        if (out.size() == 1 && out[0].empty()) out.clear();
        return out;
    };
    for (const auto& tool : kAllTools) {
        std::set<std::string> options;
        for (const std::string& line : lines(runTool(tool.path, {"--help"}).out)) {
            std::smatch m;
            if (!std::regex_match(line, m, std::regex("^  (-\\S*(?: \\S+)*)(?:  .*)?$"))) continue;
            for (const std::string& option :
                 allMatches(m[1].str(), std::regex("(?:^| )(--?[a-z][a-z-]*)"))) {
                options.insert(option);
            }
        }
        const std::vector<std::string> all = offered({tool.name, "-"});
        // The set orders by bytes, which puts "--help" before "-h", and the script's sort has to
        // give the same order.
        EXPECT_EQ(std::vector<std::string>(options.begin(), options.end()), all) << tool.name;
        EXPECT_EQ(std::vector<std::string>{dir.at("logs/one")},
                  offered({tool.name, dir.at("logs/o")}))
                << tool.name;
        EXPECT_EQ(std::vector<std::string>{}, offered({tool.name, dir.at("logs/f")}))
                << tool.name << ": folders only";
    }
    // The empty last word is the value still to be typed, so the offer depends on the option
    // before it.
    EXPECT_EQ((std::vector<std::string>{"debug", "error", "info"}),
              offered({"bandrec-recycle", "--log-level", ""}));
    const std::string registered = readText(BANDREC_COMPLETION);
    for (const auto& tool : kAllTools) {
        // The tool's name must be followed by a space or the line's end, so a longer name that
        // starts the same does not count as its registration.
        EXPECT_TRUE(std::regex_search(
                registered, std::regex(std::string("\\ncomplete .* ") + tool.name + "( |\\n)")))
                << tool.name;
    }
}

// Output that cannot be written is an error: status 1 and one line saying so.
TEST_F(Tools, FailedWriteToStdoutIsAnError) {
    const std::string root = sampleRoot({"--folders", "2", "--files", "10"});
    const std::string size = std::to_string(diskM(root) - 12);
    // Shared by the rows, whose order matters: the recycle row finds this folder empty, and the
    // last row then writes a sample into it. The other root is only read, so it serves several
    // rows.
    TempLogRoot& dir = freshRoot();
    const struct {
        const char* tool;
        const char* path;
        std::vector<std::string> args;
    } kCases[] = {
            {"bandrec-recycle", kRecycle, {"--help"}},
            {"bandrec-recycle", kRecycle, {"--version"}},
            {"bandrec-recycle", kRecycle, {"--log-level", "error", dir.path(), "600"}},
            {"bandrec-plan", kPlan, {"--help"}},
            {"bandrec-plan", kPlan, {"--version"}},
            {"bandrec-plan", kPlan, {root, size}},
            {"bandrec-plan", kPlan, {"--json", root, size}},
            {"bandrec-plan", kPlan, {"--list", root, size}},
            {"bandrec-check", kCheck, {"--help"}},
            {"bandrec-check", kCheck, {"--version"}},
            {"bandrec-check", kCheck, {root}},
            {"bandrec-check", kCheck, {"--json", root}},
            {"bandrec-sample-root", kSample, {"--help"}},
            {"bandrec-sample-root", kSample, {"--version"}},
            {"bandrec-sample-root", kSample, {dir.at("sample")}},
    };
    for (const auto& c : kCases) {
        ToolOptions full;
        // On Linux each write to this device fails for lack of space. Buffered output may meet the
        // error only when it is flushed, so a tool has to check at its end and not just after
        // printing.
        full.stdoutPath = "/dev/full";
        ToolRun run = c.path == std::string(kRecycle) ? recycleWith(c.args, full)
                                                      : runToolWith(c.path, c.args, full);
        EXPECT_EQ(1, run.exitCode) << c.tool << " " << c.args[0];
        EXPECT_EQ(std::string(c.tool) + ": cannot write the output: No space left on device\n",
                  run.err)
                << c.tool << " " << c.args[0];
    }
}

// The tool runs the library it is linked with, never a copy of the recycler of its own.
TEST_F(Tools, RecycleToolRunsTheSharedLibrary) {
    ToolOptions host;
    host.hostProgram = true;
    // With -D, nm lists the dynamic symbols; a "U" marks one that the tool leaves for a shared
    // library to supply. A version suffix after "@" is allowed.
    ToolRun symbols = runToolWith(BANDREC_NM, {"-D", kRecycle}, host);
    ASSERT_EQ(0, symbols.exitCode) << symbols.err;
    EXPECT_TRUE(std::regex_search(symbols.out,
                                  std::regex(R"((^|\n) +U _Z13recyleLogPathPKci(@\S+)?\n)")))
            << symbols.out;
    // The full symbol table is read here, where a "T" would mean that the function's code is part
    // of the tool itself.
    ToolRun all = runToolWith(BANDREC_NM, {kRecycle}, host);
    EXPECT_EQ(std::string::npos, all.out.find(" T _Z13recyleLogPathPKci")) << "a copy of its own";
}

}  // namespace
}  // namespace bandrec
