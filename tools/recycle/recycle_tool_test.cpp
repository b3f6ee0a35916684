// bandrec-recycle run as a user runs it: its summary, its log, its progress line and its stop.
#include "common/tool_test_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "support/child_process.h"

namespace bandrec::tooltest {
namespace {

class RecycleTool : public ToolTest {};

TEST_F(RecycleTool, SummaryAgreesWithTheDisk) {
    const std::string root = sampleRoot();
    const int64_t before = diskM(root);
    ASSERT_GT(before, 40);
    const int64_t size = before - 15;
    ToolRun run = recycle({root, std::to_string(size)});
    ASSERT_EQ(0, run.exitCode) << run.err;

    std::smatch m;
    const std::regex kSummary(
            R"(^(.*): before (\d+) M, after (\d+) M, freed (-?\d+) M \(the run counted (\d+)\.(\d) M\) in (\d+\.\d) s\n$)");
    ASSERT_TRUE(std::regex_match(run.out, m, kSummary)) << run.out;
    EXPECT_EQ(root, m[1].str());
    EXPECT_EQ(before, std::stoll(m[2].str()));
    EXPECT_EQ(diskM(root), std::stoll(m[3].str()));
    EXPECT_EQ(std::stoll(m[2].str()) - std::stoll(m[3].str()), std::stoll(m[4].str()));
    // What the run counted is the figure of its last budget check, in tenths.
    const int64_t countedTenthM = std::stoll(m[5].str()) * 10 + std::stoll(m[6].str());
    std::string lastBudget;
    for (const std::string& line : records(run)) {
        if (line.rfind("I Clean brlog size is ", 0) == 0) lastBudget = line;
    }
    EXPECT_EQ("I Clean brlog size is " + std::to_string(countedTenthM / 10) + " M", lastBudget);
    EXPECT_GE(countedTenthM, 150);

    // The library measured the same size as the tool did.
    const std::vector<std::string> log = records(run);
    ASSERT_GE(log.size(), 2u) << run.err;
    EXPECT_EQ("D bandrec clearLog " BANDREC_BANNER_VERSION, log[0]);
    EXPECT_EQ("I clearLogFolder " + root + " size is " + std::to_string(before) +
                      " M. Recycle size is " + std::to_string(size) +
                      " M, need clear size is 15 M.",
              log[1]);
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

// A top index of `indexBytes` bytes of "/a" lines, folders outside the root that pass 2 refuses
// one by one, then a log folder and an empty running folder. Returns the number of "/a" lines.
long writeShortLineTopIndexRoot(TempLogRoot& root, size_t indexBytes) {
    const std::string folder = root.addFolder("2024_0128_115208");
    const std::string running = root.addFolder("2024_0128_161950");
    const std::string last = folder + "\r" + running + "\r";
    std::string index;
    index.reserve(indexBytes);
    long lines = 0;
    for (; index.size() + 3 + last.size() <= indexBytes; ++lines) index += "/a\r";
    root.writeBytes("file_tree.txt", index + last);
    return lines;
}

// A 60 MiB folder index (about a million entries) under a 100 MB address-space limit (it needs
// about 85, and needed 105 while an entry cost 36 bytes beyond its text), and a top index just
// under 64 MiB of 22 million 3-byte lines under a 350 MB limit (it needs under 300; the run ended
// early under 450 MB while an entry cost 23 bytes, and the tool's own reading of it failed): the
// run logs and removes what it does without the limit. Its memory is bounded by the index, not by
// copies of it, and so are its records.
TEST_F(RecycleTool, LongIndexRecyclesUnderAnAddressSpaceLimit) {
#if !BANDREC_ADDRESS_LIMIT_TEST
    GTEST_SKIP() << "an address-space limit leaves no room for sanitizers, valgrind or an "
                    "emulator: this runs in the native builds without them only";
#endif
    struct Outcome {
        int exitCode;
        long outsideLines;
        std::vector<std::string> log;
        std::vector<std::string> left;
    };
    auto run = [&](bool topIndex, const char* limit) {
        TempLogRoot& root = freshRoot();
        long outsideLines = 0;
        if (topIndex) {
            outsideLines = writeShortLineTopIndexRoot(root, 64 * 1048576 - 65536);
        } else {
            writeLongIndexRoot(root, 60 * 1048576, 30);
        }
        std::vector<std::string> args = {root.path(), "0"};
        if (limit != nullptr) {
            args.insert(args.begin(), {std::string("--as=") + limit, "--", kRecycle});
        }
        ToolRun ran = runTool(limit != nullptr ? "prlimit" : kRecycle, args,
                              {{"LD_PRELOAD", BANDREC_NO_PAUSE_PRELOAD}});
        Outcome outcome{ran.exitCode, outsideLines, records(ran), test::listTree(root.path())};
        for (std::string& line : outcome.log) {
            for (size_t at; (at = line.find(root.path())) != std::string::npos;) {
                line.replace(at, root.path().size(), "<root>");
            }
        }
        return outcome;
    };
    for (bool topIndex : {false, true}) {
        SCOPED_TRACE(topIndex ? "top index of 3-byte lines" : "folder index");
        const Outcome free = run(topIndex, nullptr);
        const Outcome limited = run(topIndex, topIndex ? "350000000" : "100000000");

        ASSERT_FALSE(free.log.empty());
        EXPECT_EQ(free.exitCode, limited.exitCode);
        EXPECT_EQ(free.log, limited.log);
        EXPECT_EQ(free.left, limited.left);
        // The folder was worked through: its files removed one by one, then the folder itself.
        EXPECT_EQ((std::vector<std::string>{"2024_0128_161950", "file_tree.txt"}), limited.left);
        if (!topIndex) {
            EXPECT_EQ(0, free.exitCode);
            // The index was read, not refused for its size.
            const auto read =
                    std::find_if(free.log.begin(), free.log.end(), [](const std::string& line) {
                        return line.find("Parser .dmp/.bin/.tmp files array size:") !=
                               std::string::npos;
                    });
            EXPECT_NE(free.log.end(), read);
        } else {
            // The index was read whole, and its refusals came to 100 records and their count.
            const std::string parsed = "I Parser total folders " +
                                       std::to_string(free.outsideLines + 2) +
                                       " from top file_tree.txt";
            EXPECT_EQ(1, std::count(free.log.begin(), free.log.end(), parsed));
            EXPECT_EQ(100,
                      std::count_if(free.log.begin(), free.log.end(), [](const std::string& line) {
                          return line.rfind("E Refuse to remove /a:", 0) == 0;
                      }));
            EXPECT_EQ("I Refuse " + std::to_string(free.outsideLines - 100) +
                              " more folders outside log root",
                      free.log.back());
        }
    }
}

TEST_F(RecycleTool, LogThresholdFollowsOptionAndEnvironment) {
    TempLogRoot& small = freshRoot();
    small.addFile("log/a.dmp", 104448 * 25);
    // A root over its size without a top index: the run ends after two ERROR lines.
    TempLogRoot& unindexed = freshRoot();
    unindexed.addFile("log/a.dmp", 104448 * 25);
    const std::string gate = "I clearLogFolder " + small.path() +
                             " size is 2 M. Recycle size is 600 M,no need clear log";
    const std::string banner = "D bandrec clearLog " BANDREC_BANNER_VERSION;
    const std::string noIndex = "E open file: " + unindexed.path() + "/file_tree.txt .error 2";
    const std::string nothing = "E Get nothing from Top tree txt. return then need check next time";
    const std::string need = "I clearLogFolder " + unindexed.path() +
                             " size is 2 M. Recycle size is 1 M, need clear size is 1 M.";
    static const struct {
        std::vector<std::string> options;
        const char* tags;  // ANDROID_LOG_TAGS, nullptr for none
        bool unindexed;
        std::vector<int> expected;  // 0 banner, 1 gate, 2 and 3 the ERROR lines, 4 the need
    } kCases[] = {
            {{}, nullptr, false, {0, 1}},
            {{"--log-level", "debug"}, nullptr, false, {0, 1}},
            {{"--log-level", "info"}, nullptr, false, {1}},
            {{"--log-level=error"}, nullptr, false, {}},
            {{"--log-level", "error"}, nullptr, true, {2, 3}},
            {{"--log-level", "info"}, nullptr, true, {4, 2, 3}},
            {{}, nullptr, true, {0, 4, 2, 3}},
            {{}, "*:I", false, {1}},
            {{}, "*:S", false, {}},
            {{}, "*:E", true, {2, 3}},
            {{}, "BANDREC_CLEAR_LOG:D *:S", false, {0, 1}},
            {{}, "BANDREC_CLEAR_LOG:S *:V", true, {}},
            {{}, "OTHER:V *:E", false, {}},
            {{"--log-level", "debug"}, "*:S", false, {0, 1}},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = c.options;
        args.push_back(c.unindexed ? unindexed.path() : small.path());
        args.push_back(c.unindexed ? "1" : "600");
        std::vector<std::pair<std::string, std::string>> env;
        if (c.tags != nullptr) env.push_back({"ANDROID_LOG_TAGS", c.tags});
        ToolRun run = recycle(args, env);
        const std::string label = (c.tags != nullptr ? c.tags : "") + std::string(" ") +
                                  (c.options.empty() ? "" : c.options.back());
        EXPECT_EQ(c.unindexed ? 3 : 0, run.exitCode) << label << run.err;
        const std::string all[] = {banner, gate, noIndex, nothing, need};
        std::vector<std::string> expected;
        for (int i : c.expected) expected.push_back(all[i]);
        EXPECT_EQ(expected, records(run)) << label;
        EXPECT_NE(std::string::npos, run.out.find(": before ")) << label;
    }
}

// A negative size follows "--" (before it, it reads as an option: AllTools.HelpVersionAndBadInput).
// After it, it is a whole number, which the library refuses: one line, nothing removed.
TEST_F(RecycleTool, NegativeSizeIsAWholeNumber) {
    TempLogRoot& root = freshRoot();
    root.addFile("a/BRLog_PS_1.dmp", 104448 * 30);
    const std::string before = fingerprintTree(root.path());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--", root.path(), "-5"}, {root.path(), "--", "-5"}}) {
        ToolRun run = recycle(args);
        EXPECT_EQ(1, run.exitCode) << run.err;
        EXPECT_EQ((std::vector<std::string>{
                          "D bandrec clearLog " BANDREC_BANNER_VERSION,
                          "E Refuse recycle size -5 M: below 0",
                          "bandrec-recycle: recycle size -5 M refused: a root cannot keep less "
                          "than 0 M"}),
                  records(run));
        EXPECT_EQ("", run.out);
        EXPECT_EQ(before, fingerprintTree(root.path()));
    }
}

// The version the tool prints is the one the library's banner prints.
TEST_F(RecycleTool, VersionIsTheBannersVersion) {
    ToolRun version = runTool(kRecycle, {"--version"});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ("bandrec-recycle " BANDREC_BANNER_VERSION "\n", version.out);
    TempLogRoot& root = freshRoot();
    ToolRun run = recycle({root.path(), "600"});
    ASSERT_FALSE(records(run).empty());
    EXPECT_EQ("D bandrec clearLog " + version.out.substr(16, version.out.size() - 17),
              records(run)[0]);
}

// The size of every file and link beneath `root` in tenth-M as the recycler counts them (a link
// frees nothing), by path.
std::map<std::string, int64_t> entrySizes(const std::string& root) {
    std::map<std::string, int64_t> sizes;
    for (const std::string& relative : test::listTree(root)) {
        const std::string path = root + "/" + relative;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        sizes[path] = S_ISREG(st.st_mode) ? st.st_size / 104448 : 0;
    }
    return sizes;
}

// On a terminal, with the removal lines hidden, one line keeps being rewritten: its figures are
// the removals the run reported, which are those that left the disk, and what it counted freed.
TEST_F(RecycleTool, ProgressLineOnATerminal) {
    if (!test::pseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal here (/dev/pts?)";
    const std::string root = sampleRoot({"--folders", "3"});
    const std::string size = std::to_string(diskM(root) - 12);
    const std::map<std::string, int64_t> before = entrySizes(root);
    ToolOptions terminal;
    terminal.stderrOnTerminal = true;
    terminal.env = {{"ANDROID_LOG_TAGS", "*:E"}};
    ToolRun run = recycleWith({root, size}, terminal);
    ASSERT_EQ(0, run.exitCode) << run.err;
    const std::vector<std::string> shown =
            allMatches(run.err, std::regex("\r\x1b\\[K([^\r\x1b]*)"));
    ASSERT_GE(shown.size(), 3u) << run.err;
    EXPECT_EQ("", shown.back()) << "the line is cleared before the summary";

    const std::map<std::string, int64_t> after = entrySizes(root);
    int gone = 0;
    int64_t goneTenthM = 0;
    for (const auto& [path, tenthM] : before) {
        if (after.count(path) != 0) continue;
        ++gone;
        goneTenthM += tenthM;
    }
    ASSERT_GT(gone, 0);
    std::ostringstream freed;
    freed << goneTenthM / 10 << "." << goneTenthM % 10 << " M";
    // The totals are the dry run's, made at the start: on an unchanged disk, what the run then
    // removed. Its time left: half a second for each removal and a second for the top index.
    const std::string total = std::to_string(gone) + " files removed, 0.0 of " +
                              freed.str().substr(0, freed.str().size() - 2);
    const int seconds = (gone * 500 + 1000 + 999) / 1000;
    EXPECT_EQ("0%, 0 of " + total + " M freed, " + std::to_string(seconds) + " s left",
              shown.front());
    const std::string last = shown[shown.size() - 2];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
            last, m,
            std::regex(
                    R"(100%, (\d+) of (\d+) files removed, (\d+\.\d) of (\d+\.\d) M freed, in (\S+))")))
            << last;
    EXPECT_EQ(gone, std::stoi(m[1].str())) << last;
    EXPECT_EQ(m[1].str(), m[2].str()) << last;
    EXPECT_EQ(freed.str(), m[3].str() + " M") << last;
    EXPECT_EQ(m[3].str(), m[4].str()) << last;
    EXPECT_NE(std::string::npos, run.out.find(" (the run counted " + freed.str() + ") in "))
            << run.out;
    // One drawing per removal, after the first one.
    EXPECT_EQ(static_cast<size_t>(gone) + 2, shown.size()) << run.err;

    // Not when the removals show, nor when stderr is no terminal.
    terminal.env = {{"ANDROID_LOG_TAGS", "*:D"}};
    ToolRun debug = recycleWith({sampleRoot({"--folders", "3"}), size}, terminal);
    EXPECT_EQ(std::string::npos, debug.err.find("files removed")) << debug.err;
    ToolRun piped = recycle({sampleRoot({"--folders", "3"}), size}, {{"ANDROID_LOG_TAGS", "*:E"}});
    EXPECT_EQ("", piped.err);
}

// A disk that changed after the dry run at the start: a file written into a folder the run
// clears, during its pause before the top index. The run removes one file more than its plan; the
// line then counts up, never past 100 % nor below no time left.
TEST_F(RecycleTool, ProgressLinePastItsPlan) {
    if (!test::pseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal here (/dev/pts?)";
    const std::string root = sampleRoot({"--folders", "3"});
    const std::string late = root + "/2024_0128_115208/BRLog_PS_late.dmp";
    ToolOptions terminal;
    terminal.stderrOnTerminal = true;
    terminal.env = {{"ANDROID_LOG_TAGS", "*:E"}, {"BANDREC_FILE_AT_SLEEP", "2088960:" + late}};
    ToolRun run = recycleWith({root, "0"}, terminal);
    ASSERT_EQ(3, run.exitCode) << run.err;
    struct stat st;
    ASSERT_NE(0, lstat(late.c_str(), &st)) << "the run removed the late file";
    const std::vector<std::string> shown =
            allMatches(run.err, std::regex("\r\x1b\\[K([^\r\x1b]*)"));
    ASSERT_GE(shown.size(), 3u) << run.err;
    std::smatch m;
    const std::regex planned(R"((\d+)%, (\d+) of (\d+) files? removed, \d+\.\d of \d+\.\d M )"
                             R"(freed(, (\d+) s left)?(, in \S+)?)");
    ASSERT_TRUE(std::regex_match(shown.front(), m, planned)) << shown.front();
    const int plannedFiles = std::stoi(m[3].str());
    for (size_t i = 0; i + 1 < shown.size(); ++i) {
        if (!std::regex_match(shown[i], m, planned)) continue;
        EXPECT_LE(std::stoi(m[1].str()), 100) << shown[i];
        EXPECT_LE(std::stoi(m[2].str()), plannedFiles) << shown[i];
    }
    const std::string last = shown[shown.size() - 2];
    ASSERT_TRUE(std::regex_match(last, m,
                                 std::regex(R"((\d+) files removed, \d+\.\d M freed, in \S+)")))
            << last;
    EXPECT_EQ(plannedFiles + 1, std::stoi(m[1].str())) << last;
}

// Records that show beside the progress line each get a line of their own: the line is taken
// away before a record and drawn again after it, never written into.
TEST_F(RecycleTool, RecordsNeverLandOnTheProgressLine) {
    if (!test::pseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal here (/dev/pts?)";
    const std::string root = sampleRoot({"--folders", "3"});
    ToolOptions terminal;
    terminal.stderrOnTerminal = true;
    terminal.env = {{"ANDROID_LOG_TAGS", "*:I"}};
    ToolRun run = recycleWith({root, std::to_string(diskM(root) - 12)}, terminal);
    ASSERT_EQ(0, run.exitCode) << run.err;
    ASSERT_NE(std::string::npos, run.err.find("files removed")) << run.err;
    // Each drawing of the line, up to where the next erases it or the terminal's line ends.
    const std::string records = std::regex_replace(
            run.err,
            std::regex("\r\x1b\\[K((\\d+%, )?\\d+ (of \\d+ )?files? removed, "
                       "\\d+\\.\\d (of \\d+\\.\\d )?M freed(, [^,\r\x1b\n]* left)?"
                       "(, in [^\r\x1b\n ]*)?(?=\r|\x1b|$))?"),
            "");
    int budgetChecks = 0;
    for (std::string line : lines(records)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_TRUE(std::regex_match(line, kLogLine)) << "[" << line << "]";
        if (line.find("Clean brlog size is") != std::string::npos) ++budgetChecks;
    }
    EXPECT_GE(budgetChecks, 2) << "records came between removals";
}

// A signal lets the removal under way finish, then the summary of what was freed so far.
TEST_F(RecycleTool, SignalStopsBetweenRemovals) {
    static const struct {
        int signal;
        int exitCode;
        const char* name;
        size_t atPause;  // the signal comes in the pause after this removal
    } kCases[] = {
            {SIGINT, 130, "SIGINT", 4}, {SIGTERM, 143, "SIGTERM", 4}, {SIGTERM, 143, "SIGTERM", 1}};
    for (const auto& c : kCases) {
        const std::string root = sampleRoot({"--folders", "3"});
        const std::vector<std::string> before = test::listTree(root);
        const std::map<std::string, int64_t> sizes = entrySizes(root);
        const int64_t beforeM = diskM(root);
        const std::string size = std::to_string(beforeM - 20);
        ToolRun run = recycle({root, size},
                              {{"BANDREC_SIGNAL_AT_PAUSE",
                                std::to_string(c.atPause) + ":" + std::to_string(c.signal)}});
        EXPECT_EQ(c.exitCode, run.exitCode) << c.name << run.err;
        const std::vector<std::string> removed = removedFiles(run);
        EXPECT_EQ(c.atPause, removed.size()) << c.name << ": the removal's pause";
        int64_t removedTenthM = 0;
        for (const std::string& path : removed) {
            struct stat st;
            EXPECT_NE(0, lstat(path.c_str(), &st)) << path;
            removedTenthM += sizes.count(path) != 0 ? sizes.at(path) : -1000;
        }
        EXPECT_EQ(before.size() - c.atPause, test::listTree(root).size()) << c.name;
        // The run itself ended, and said so, before the summary.
        const std::vector<std::string> log = records(run);
        ASSERT_FALSE(log.empty()) << run.err;
        EXPECT_EQ(
                "I recycle: stopped by the caller after " + std::to_string(c.atPause) + " removals",
                log.back())
                << run.err;
        const int64_t afterM = diskM(root);
        std::ostringstream summary;
        summary << root << ": before " << beforeM << " M, after " << afterM << " M, freed "
                << beforeM - afterM << " M (the run counted " << removedTenthM / 10 << "."
                << removedTenthM % 10 << " M) in ";
        EXPECT_EQ(0u, run.out.rfind(summary.str(), 0)) << run.out;
        EXPECT_NE(std::string::npos,
                  run.out.find("; still " + std::to_string(afterM - (beforeM - 20)) +
                               " M over; stopped by " + c.name + "\n"))
                << run.out;
    }
}

// A process that merely holds the root open with a shared lock holds off the run's lock; a
// signal still ends the tool at once, with the summary of nothing freed.
TEST_F(RecycleTool, SignalEndsTheWaitForTheRootsLock) {
    static const struct {
        int signal;
        int exitCode;
        const char* name;
    } kCases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}};
    for (const auto& c : kCases) {
        const std::string root = sampleRoot({"--folders", "2"});
        const std::string before = fingerprintTree(root);
        // Long enough to tell a tool that waits for it from one that does not.
        test::LockingChild reader(root, LOCK_SH, 5);
        ASSERT_TRUE(reader.holds()) << c.name;
        ToolOptions options;
        options.signal = c.signal;
        options.signalAfterMillis = 500;

        ToolRun run = recycleWith({root, "10"}, options);

        EXPECT_EQ(c.exitCode, run.exitCode) << c.name << run.err;
        EXPECT_LT(run.secondsAfterSignal, 1.5) << c.name << ": the tool waited for the lock";
        EXPECT_NE(std::string::npos, run.out.find("; stopped by " + std::string(c.name) + "\n"))
                << c.name << run.out;
        EXPECT_EQ(before, fingerprintTree(root)) << c.name;
    }
}

// The tool runs the library it is linked with, never a copy of the recycler of its own.
TEST_F(RecycleTool, RecycleToolRunsTheSharedLibrary) {
    ToolOptions host;
    host.hostProgram = true;
    ToolRun symbols = runToolWith(BANDREC_NM, {"-D", kRecycle}, host);
    ASSERT_EQ(0, symbols.exitCode) << symbols.err;
    EXPECT_TRUE(std::regex_search(
            symbols.out,
            std::regex(R"((^|\n) +U _ZN7bandrec7recycleEPKciRKNS_14RecycleOptionsE(@\S+)?\n)")))
            << symbols.out;
    ToolRun all = runToolWith(BANDREC_NM, {kRecycle}, host);
    EXPECT_EQ(std::string::npos, all.out.find(" T _Z13recyleLogPathPKci")) << "a copy of its own";
}

// --dry-run removes nothing and shows what bandrec-plan shows for the same root, size and output
// options, with its exit status, in its own process; --help points to it.
TEST_F(RecycleTool, DryRunShowsThePlan) {
    const std::string root = sampleRoot({"--folders", "3"});
    const std::string size = std::to_string(diskM(root) - 20);
    const std::string before = fingerprintTree(root);
    static const std::vector<std::string> kOutputs[] = {
            {}, {"--list"}, {"--json"}, {"--log"}, {"--log", "--log-level", "info"}};
    for (const std::vector<std::string>& output : kOutputs) {
        std::vector<std::string> args = output;
        args.insert(args.end(), {root, size});
        ToolRun plan = runTool(kPlan, args);
        for (const char* option : {"--dry-run", "-d"}) {
            std::vector<std::string> dry = {option};
            dry.insert(dry.end(), args.begin(), args.end());
            ToolRun run = recycle(dry);
            const std::string name = option + (output.empty() ? "" : " " + output[0]);
            EXPECT_EQ(plan.exitCode, run.exitCode) << name << run.err;
            EXPECT_EQ(plan.out, run.out) << name;
            EXPECT_FALSE(run.out.empty()) << name;
            EXPECT_EQ("", run.err) << name;
            EXPECT_EQ(before, fingerprintTree(root)) << name;
        }
    }
    EXPECT_NE(std::string::npos, recycle({"-d", root, size}).out.find("[normal]"));
    // Over a size no run can meet, the plan's status 3 is the dry run's too.
    ToolRun over = recycle({"--dry-run", root, "0"});
    EXPECT_EQ(3, over.exitCode) << over.err;
    EXPECT_EQ(before, fingerprintTree(root));
    EXPECT_NE(std::string::npos, runTool(kRecycle, {"--help"}).out.find("bandrec-plan"));
}

// A log reader that went away (stderr a pipe with no reader) does not kill the run: it ends
// where it would have, and its summary goes to stdout.
TEST_F(RecycleTool, ClosedStderrPipeDoesNotEndTheRun) {
    if (std::string(BANDREC_TOOL_EMULATOR).size() > 0) {
        GTEST_SKIP() << "under qemu user-mode emulation the tool is ended by SIGPIPE though it "
                        "ignores it: native builds only";
    }
    const std::string root = sampleRoot({"--folders", "3"});
    const int64_t size = diskM(root) - 20;
    TempLogRoot& scratch = freshRoot();
    const std::string out = scratch.at("out");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int noReader[2];
        if (pipe(noReader) != 0) _exit(120);
        close(noReader[0]);
        dup2(noReader[1], STDERR_FILENO);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) _exit(121);
        dup2(fd, STDOUT_FILENO);
        setenv("LD_PRELOAD", BANDREC_NO_PAUSE_PRELOAD, 1);
        const char* asan = getenv("ASAN_OPTIONS");
        const std::string options =
                std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        unsetenv("ANDROID_LOG_TAGS");
        const std::string sizeText = std::to_string(size);
        execl(kRecycle, kRecycle, root.c_str(), sizeText.c_str(), static_cast<char*>(nullptr));
        _exit(122);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
    const std::string summary = readText(out);
    EXPECT_EQ(0u, summary.rfind(root + ": before ", 0)) << summary;
    EXPECT_LE(diskM(root), size);
}

}  // namespace
}  // namespace bandrec::tooltest
