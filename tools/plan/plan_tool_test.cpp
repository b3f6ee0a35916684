// bandrec-plan run as a user runs it: its list, its JSON and its log against the real run.
#include "common/tool_test_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "support/child_process.h"

namespace bandrec::tooltest {
namespace {

class PlanTool : public ToolTest {};

// The plan's list, in order, is what the recycle then removes from a copy of the same root.
TEST_F(PlanTool, PlanListsWhatTheRecycleRemoves) {
    // Each round makes two roots from one seed, equal in content but with different paths, so
    // paths are cut or replaced before they are compared.
    for (const char* seed : {"1", "5"}) {
        const std::string planned = sampleRoot({"--seed", seed, "--folders", "3"});
        const std::string real = sampleRoot({"--seed", seed, "--folders", "3"});
        // Asks for 25 M, well above the least amount of 11 M that a run must free to meet its
        // budget.
        const std::string size = std::to_string(diskM(planned) - 25);
        const std::string before = fingerprintTree(planned);

        // Three plans in a row on the same root can agree only because none of them changes it.
        // The fingerprint below confirms that.
        ToolRun plan = runTool(kPlan, {"--list", planned, size});
        ToolRun log = runTool(kPlan, {"--log", planned, size});
        ToolRun table = runTool(kPlan, {planned, size});
        ToolRun run = recycle({real, size});
        ASSERT_EQ(0, plan.exitCode) << plan.err;
        ASSERT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(before, fingerprintTree(planned));

        // Files named by the run's removal lines, in order, against the plan's file entries.
        std::vector<std::string> removedByRun;
        for (const std::string& path : removedFiles(run)) {
            removedByRun.push_back(path.substr(real.size()));
        }
        std::vector<std::string> plannedFiles;
        std::istringstream lines(plan.out);
        for (std::string line; std::getline(lines, line);) {
            struct stat st;
            // The plan's list also holds folders, while the run's list holds files. Since the
            // planned root still has its entries, lstat can tell them apart; on the real root they
            // would be gone.
            if (lstat(line.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                plannedFiles.push_back(line.substr(planned.size()));
            }
        }
        // Two empty lists would also be equal, so this makes sure that something was removed.
        EXPECT_FALSE(removedByRun.empty());
        EXPECT_EQ(removedByRun, plannedFiles) << "seed " << seed;

        // The plan's log is the run's, record for record.
        std::vector<std::string> runRecords;
        for (const std::string& record : records(run)) {
            // The tool prints the tag between the first two characters of a record, which begin
            // with its priority letter, and the text. The run's records get the same form here.
            runRecords.push_back(record.substr(0, 2) + "BANDREC_CLEAR_LOG: " + record.substr(2));
        }
        std::vector<std::string> planRecords;
        std::istringstream logLines(log.out);
        for (std::string line; std::getline(logLines, line);) planRecords.push_back(line);
        // Must stop the test when the counts differ, since the loop below reads both lists with
        // one index.
        ASSERT_EQ(runRecords.size(), planRecords.size());
        for (size_t i = 0; i < runRecords.size(); ++i) {
            std::string expected = runRecords[i];
            // Each search starts at the front again, so the loop ends only if the planned root's
            // path does not contain the real one's.
            for (size_t at; (at = expected.find(real)) != std::string::npos;) {
                expected.replace(at, real.size(), planned);
            }
            EXPECT_EQ(expected, planRecords[i]);
        }
        // "budget not met" does not contain "budget met", so this search tells the two outcomes
        // apart.
        EXPECT_NE(std::string::npos, table.out.find("budget met")) << table.out;
    }
}

// Compares the JSON with the plain list for its removals, with the given sizes for its numbers,
// and with the pauses of a real run on an equal root for its seconds.
TEST_F(PlanTool, PlanJsonIsTheListAndTheRunsLength) {
    const std::string planned = sampleRoot({"--folders", "3"});
    const std::string real = sampleRoot({"--folders", "3"});
    const int64_t now = diskM(planned);
    const std::string size = std::to_string(now - 20);
    ToolRun json = runTool(kPlan, {"--json", planned, size});
    ToolRun list = runTool(kPlan, {"--list", planned, size});
    ASSERT_EQ(0, json.exitCode) << json.err;
    ASSERT_EQ(0, list.exitCode) << list.err;

    // Starts at the removals, so that a "path" key further up in the document could not be
    // matched.
    const std::string removals = json.out.substr(json.out.find("\"removals\": ["));
    EXPECT_EQ(lines(list.out), allMatches(removals, std::regex(R"re(\{"path": "([^"]*)")re")));
    EXPECT_FALSE(lines(list.out).empty());
    for (const char* key : {"root", "recycle_size_m", "size_m", "size_tenth_m", "after_m",
                            "after_tenth_m", "freed_tenth_m", "need_m", "past_gate", "budget_met",
                            "still_over_m", "seconds", "folders", "removals"}) {
        // The line break and exactly two spaces in front match a key of the outermost object only;
        // keys of nested objects are indented differently. One match means the key is there and
        // not repeated.
        EXPECT_EQ(1u,
                  allMatches(json.out, std::regex("\n  \"(" + std::string(key) + ")\": ")).size())
                << key;
    }
    // Returns the first value under the key as text, true and false included, so it can be
    // compared without converting it.
    auto number = [&](const std::string& key) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(json.out, m,
                                      std::regex("\"" + key + "\": (-?[0-9.]+|true|false)")))
                << key;
        return m[1].str();
    };
    EXPECT_EQ(std::to_string(now), number("size_m"));
    EXPECT_EQ(std::to_string(now - 20), number("recycle_size_m"));
    // The recycle size was set to the present size less 20, so the need must come back as exactly
    // 20.
    EXPECT_EQ("20", number("need_m"));
    EXPECT_EQ("true", number("budget_met"));
    EXPECT_EQ("0", number("still_over_m"));
    EXPECT_EQ(std::string::npos, json.out.find("\"pass\": 0")) << "every removal has its pass";

    // The plan's seconds are the pauses that the real run asks for.
    TempLogRoot& scratch = freshRoot();
    // The file lies in a root of its own, so that writing it adds nothing to the roots being
    // measured and cleared.
    const std::string pauses = scratch.at("pauses");
    ToolRun run = recycle({real, size}, {{"BANDREC_PAUSE_TOTAL_FILE", pauses}});
    ASSERT_EQ(0, run.exitCode) << run.err;
    const long long micros = std::stoll(readText(pauses));
    char expected[32];
    // One decimal, cut and not rounded: 12345678 microseconds give 12 and 345678 / 100000 = 3, so
    // "12.3".
    snprintf(expected, sizeof(expected), "%lld.%lld", micros / 1000000, micros % 1000000 / 100000);
    EXPECT_EQ(expected, number("seconds"));
    // Guards against a match of two zeros: the run must have paused for more than a second.
    EXPECT_GT(micros, 1000000);
    EXPECT_NE(std::string::npos,
              runTool(kPlan, {planned, size})
                      .out.find(std::string("; the run takes ") + expected + " s of pauses\n"));
}

TEST_F(PlanTool, PlanLogFollowsTheLogLevel) {
    const std::string root = sampleRoot({"--folders", "2", "--files", "10"});
    const std::string size = std::to_string(diskM(root) - 12);
    // The log without options or environment, which the first case expects to show all three
    // priorities, is the base that the other cases filter.
    const std::vector<std::string> all = lines(runTool(kPlan, {"--log", root, size}).out);
    ASSERT_FALSE(all.empty());
    // The cases cover the option in both spellings, the environment variable for all tags and for
    // this tag alone, and both at once, where the option wins over "*:S".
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
        // The options under test go in front of --log and the two arguments.
        args.insert(args.end(), {"--log", root, size});
        std::vector<std::pair<std::string, std::string>> env;
        if (c.tags != nullptr) env.push_back({"ANDROID_LOG_TAGS", c.tags});
        ToolRun run = runTool(kPlan, args, env);
        EXPECT_EQ(0, run.exitCode) << run.err;
        std::vector<std::string> expected;
        for (const std::string& line : all) {
            // Keeps a line when its first character is among the case's letters. With no letters
            // given, no line that has text is kept.
            if (strchr(c.letters, line[0]) != nullptr) expected.push_back(line);
        }
        EXPECT_EQ(expected, lines(run.out)) << (c.tags != nullptr ? c.tags : "") << " "
                                            << (c.options.empty() ? "" : c.options[0]);
    }
}

// The plan and the check name a folder that holds ".bin" files alike: the plan shows it in the
// pass that clears it, and never in the pass that deferred it, also when the run frees enough
// before it comes to that folder (it then has no row).
TEST_F(PlanTool, BinFolderHasOneName) {
    const std::string root = sampleRoot({"--folders", "5"});
    ToolRun check = runTool(kCheck, {root});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(check.out, m, std::regex("\nNOTE bin-folder ([^:]+): ")))
            << check.out;
    const std::string binFolder = m[1].str();
    for (int64_t freeM : {int64_t{20}, diskM(root)}) {
        const std::string size = std::to_string(diskM(root) - freeM);
        ToolRun plan = runTool(kPlan, {"--", root, size});
        EXPECT_EQ(freeM > 20, plan.out.find("\n" + binFolder + "  [.bin]  ") != std::string::npos)
                << freeM << ":\n"
                << plan.out;
        EXPECT_EQ(std::string::npos, plan.out.find(binFolder + "  [tree]")) << plan.out;
    }
}

// With nothing to clear the plan says so, with the root's size as the plan that clears
// measures it, and no removal.
TEST_F(PlanTool, NothingToClearMeasuresAsAPlanThatClears) {
    const std::string root = sampleRoot({"--folders", "3"});
    const int64_t now = diskM(root);
    auto key = [](const std::string& json, const std::string& name) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(json, m, std::regex("\"" + name + "\": ([^,\n]+)"))) << name;
        return m[1].str();
    };
    ToolRun clears = runTool(kPlan, {"--json", root, std::to_string(now - 20)});
    ToolRun above = runTool(kPlan, {"--json", root, std::to_string(now + 5)});
    ASSERT_EQ(0, above.exitCode) << above.err;
    EXPECT_EQ(key(clears.out, "size_tenth_m"), key(above.out, "size_tenth_m"));
    EXPECT_EQ("false", key(above.out, "past_gate"));
    EXPECT_EQ("true", key(above.out, "budget_met")) << "a root that fits meets its budget";
    EXPECT_EQ("0", key(above.out, "freed_tenth_m"));
    EXPECT_NE(std::string::npos, above.out.find("\"removals\": []")) << above.out;
    ToolRun table = runTool(kPlan, {root, std::to_string(now + 5)});
    EXPECT_NE(std::string::npos, table.out.find("; nothing to clear\n")) << table.out;
    // The log is the real run's: its banner and the gate's record.
    ToolRun log = runTool(kPlan, {"--log", root, std::to_string(now + 5)});
    EXPECT_NE(std::string::npos, log.out.find("no need clear log")) << log.out;
}

// `levels` nested folders, each named `name`, beneath `top`, with a trace file at the bottom:
// built, and removed, by a child whose working folder walks down the chain, since no path can
// name the bottom and no descriptor per level is to be had.
std::string buildChain(const std::string& top, const std::string& name, int levels) {
    return test::runInChild([&] {
        if (chdir(top.c_str()) != 0) return std::string("cannot enter ") + top;
        for (int level = 0; level < levels; ++level) {
            if (mkdir(name.c_str(), 0755) != 0 || chdir(name.c_str()) != 0) {
                return "cannot build level " + std::to_string(level);
            }
        }
        const int file = open("BRLog_PS_1.dmp", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        return std::string(file >= 0 && close(file) == 0 ? "" : "cannot write the file");
    });
}
void removeChain(const std::string& top, const std::string& name, int levels) {
    test::runInChild([&] {
        if (chdir(top.c_str()) != 0) return std::string();
        int depth = 0;
        while (depth < levels && chdir(name.c_str()) == 0) ++depth;
        unlink("BRLog_PS_1.dmp");
        for (; depth > 0; --depth) {
            if (chdir("..") != 0) break;
            rmdir(name.c_str());
        }
        return std::string();
    });
}

// A tree far deeper than any path the run forms is planned on a small stack: the plan's walks
// keep their state on the heap.
TEST_F(PlanTool, DeepTreePlansWithASmallStack) {
    constexpr int kLevels = 40000;
    TempLogRoot& temp = freshRoot();
    temp.addFile("log/run/BRLog_PS_1.dmp", 30 * 104448);
    const std::string root = temp.at("log");
    temp.writeIndex("log/file_tree.txt", {temp.at("log/run")});
    // Names of 100 bytes: two levels fall within the run's paths; the run removes the file at
    // the top of the chain, and the plan walks its folder down the whole chain.
    const std::string name(100, 'd');
    struct Cleanup {
        std::string top, name;
        ~Cleanup() { removeChain(top, name, kLevels); }
    } cleanup{root, name};
    ASSERT_EQ("", buildChain(root, name, kLevels));
    temp.addFile("log/" + name + "/BRLog_L1_1.dmp", 20 * 104448);

    ToolOptions small;
    small.stackBytes = 256 * 1024;
    for (const char* output : {"--list", "--json", "--log"}) {
        ToolRun plan = runToolWith(kPlan, {output, root, "1"}, small);
        EXPECT_EQ(3, plan.exitCode) << output << ": " << plan.err;
    }
    ToolRun table = runToolWith(kPlan, {root, "1"}, small);
    EXPECT_EQ(3, table.exitCode) << table.err;
    EXPECT_NE(std::string::npos,
              table.out.find(root + "/" + name + "  [normal]  size 2.0 M, remove 2.0 M\n"))
            << table.out.substr(0, 2000);
    EXPECT_NE(std::string::npos, table.out.find("size now 5.0 M, after 3.0 M")) << table.out;
}

}  // namespace
}  // namespace bandrec::tooltest
