// What all four built tools share, run as a user runs them: help, version and bad input, man
// pages, completion, the root spelling guard and output that cannot be written.
#include "common/tool_test_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <set>

namespace bandrec::tooltest {
namespace {

class AllTools : public ToolTest {};

// Help, version and bad input of all four tools in one table. Help and version go to stdout with
// status 0 and nothing on stderr; bad input gets one line on stderr, "TOOL: MESSAGE", with
// " (see --help)" after a usage error (status 2), and nothing on stdout. No row changes the
// root. "@" stands for a sample root.
TEST_F(AllTools, HelpVersionAndBadInput) {
    const std::string root = sampleRoot({"--folders", "2", "--files", "10", "--file-size", "1000"});
    // The tools a row is for, as bits of kAllTools' rows.
    enum : unsigned {
        kR = 1u << 0,  // bandrec-recycle
        kP = 1u << 1,  // bandrec-plan
        kC = 1u << 2,  // bandrec-check
        kS = 1u << 3,  // bandrec-sample-root
        kRecycleTools = kR | kP,
        kEvery = kR | kP | kC | kS,
    };
    // What each tool's --help starts with.
    const char* const kUsageLines[] = {
            "usage: bandrec-recycle [OPTIONS] [--] LOG_ROOT RECYCLE_SIZE_M\n",
            "usage: bandrec-plan [OPTIONS] [--] LOG_ROOT RECYCLE_SIZE_M\n",
            "usage: bandrec-check [OPTIONS] [--] LOG_ROOT\n",
            "usage: bandrec-sample-root [OPTIONS] [--] DIR\n",
    };
    static_assert(std::size(kUsageLines) == std::size(kAllTools));
    const char kHelp[] = "=help";        // stdout is the tool's --help, which comes first
    const char kVersion[] = "=version";  // stdout is "TOOL VERSION"
    const struct {
        unsigned tools;
        std::vector<std::string> args;
        int exitCode;
        const char* message;  // kHelp, kVersion or the line on stderr after "TOOL: "
    } kCases[] = {
            {kEvery, {"--help"}, 0, kHelp},
            {kEvery, {"-h"}, 0, kHelp},
            {kEvery, {"--version", "--help"}, 0, kHelp},
            {kEvery, {"--help", "--version"}, 0, kHelp},
            {kEvery, {"--version"}, 0, kVersion},
            {kEvery, {"--help=1"}, 2, "option --help takes no value"},
            {kRecycleTools, {}, 2, "missing LOG_ROOT and RECYCLE_SIZE_M"},
            {kRecycleTools, {"@"}, 2, "missing RECYCLE_SIZE_M after LOG_ROOT"},
            {kRecycleTools, {"@", "1", "2"}, 2, "unexpected argument '2' after RECYCLE_SIZE_M"},
            {kRecycleTools, {"@", "ten"}, 2, "recycle size 'ten' is not a whole number"},
            {kRecycleTools, {"@", "1.5"}, 2, "recycle size '1.5' is not a whole number"},
            {kRecycleTools,
             {"@", "2147483648"},
             2,
             "recycle size '2147483648' is out of range (-2147483648 to 2147483647)"},
            {kRecycleTools,
             {"@", "--", "-2147483649"},
             2,
             "recycle size '-2147483649' is out of range (-2147483648 to 2147483647)"},
            // A negative size is an operand only after "--".
            {kRecycleTools,
             {"@", "-5"},
             2,
             "unknown option '-5' (a negative number goes after --)"},
            {kRecycleTools, {"--fast", "@", "1"}, 2, "unknown option '--fast'"},
            {kRecycleTools,
             {"--log-level", "loud", "@", "1"},
             2,
             "log level 'loud' is not one of verbose, debug, info, warn, error, fatal, silent or "
             "V D I W E F S"},
            {kP, {"--list", "--log", "@", "1"}, 2, "--list and --log exclude each other"},
            {kRecycleTools, {"@/missing", "1"}, 1, "log root '@/missing' does not exist"},
            {kRecycleTools,
             {"@/file_tree.txt/x", "1"},
             1,
             "log root '@/file_tree.txt/x' does not exist"},
            {kRecycleTools,
             {"@/file_tree.txt", "1"},
             1,
             "log root '@/file_tree.txt' is not a folder"},
            {kC, {}, 2, "missing LOG_ROOT"},
            {kC, {"@", "@"}, 2, "unexpected argument '@' after LOG_ROOT"},
            {kC, {"--recycle-size", "many", "@"}, 2, "recycle size 'many' is not a whole number"},
            {kC, {"--recycle-size"}, 2, "option --recycle-size needs a value"},
            {kC, {"--fix", "@"}, 2, "unknown option '--fix'"},
            {kC, {"@/missing"}, 1, "log root '@/missing' does not exist"},
            {kC, {"@/file_tree.txt"}, 1, "log root '@/file_tree.txt' is not a folder"},
            {kS, {}, 2, "missing DIR"},
            {kS, {"--folders", "0", "@/new"}, 2, "--folders '0' is out of range (2 to 200)"},
            {kS, {"@"}, 1, "@ is not empty; give a new or an empty folder"},
    };
    auto withRoot = [&](std::string text) {
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root);
        return text;
    };
    const std::string before = fingerprintTree(root);
    for (size_t t = 0; t < std::size(kAllTools); ++t) {
        const ToolRow& tool = kAllTools[t];
        std::string help;
        for (const auto& c : kCases) {
            if ((c.tools & (1u << t)) == 0) continue;
            std::vector<std::string> args;
            for (const std::string& arg : c.args) args.push_back(withRoot(arg));
            const std::string message = withRoot(c.message);
            SCOPED_TRACE(std::string(tool.name) + ": " + message);
            ToolRun run =
                    tool.path == std::string(kRecycle) ? recycle(args) : runTool(tool.path, args);
            EXPECT_EQ(c.exitCode, run.exitCode);
            if (c.message == kHelp) {
                if (help.empty()) {
                    EXPECT_EQ(0u, run.out.rfind(kUsageLines[t], 0)) << run.out;
                    help = run.out;
                }
                EXPECT_EQ(help, run.out);
                EXPECT_EQ("", run.err);
            } else if (c.message == kVersion) {
                EXPECT_EQ(std::string(tool.name) + " " BANDREC_BANNER_VERSION "\n", run.out);
                EXPECT_EQ("", run.err);
            } else {
                EXPECT_EQ(std::string(tool.name) + ": " + message +
                                  (c.exitCode == 2 ? " (see --help)\n" : "\n"),
                          run.err);
                EXPECT_EQ("", run.out);
            }
            EXPECT_EQ(before, fingerprintTree(root));
        }
    }
}

// Every tool's --help has one layout: the usage line, a description, the options with their
// texts from one column on (-h/--help, --version and "--" last), then the exit statuses.
TEST_F(AllTools, HelpHasOneLayout) {
    const size_t kTextColumn = 21;
    for (const auto& tool : kAllTools) {
        SCOPED_TRACE(tool.name);
        const std::vector<std::string> help = lines(runTool(tool.path, {"--help"}).out);
        ASSERT_GT(help.size(), 2u);
        EXPECT_EQ(0u, help[0].rfind(std::string("usage: ") + tool.name + " [OPTIONS] [--] ", 0))
                << help[0];
        EXPECT_EQ("", help[1]);
        const auto options = std::find(help.begin(), help.end(), "Options:");
        const auto status = std::find_if(help.begin(), help.end(), [](const std::string& line) {
            return line.rfind("Exit status: ", 0) == 0;
        });
        ASSERT_TRUE(options != help.end() && status != help.end() && options < status);
        EXPECT_EQ("", *(options - 1));
        EXPECT_EQ("", *(status - 1));
        std::vector<std::string> names;
        for (auto line = options + 1; line < status - 1; ++line) {
            ASSERT_GT(line->size(), kTextColumn) << *line;
            EXPECT_EQ("  ", line->substr(kTextColumn - 2, 2)) << *line;
            EXPECT_NE(' ', (*line)[kTextColumn]) << *line;
            if (line->rfind("  -", 0) == 0) {
                std::string name = line->substr(2, kTextColumn - 4);
                names.push_back(name.erase(name.find_last_not_of(' ') + 1));
            } else {
                EXPECT_EQ(std::string(kTextColumn, ' '), line->substr(0, kTextColumn)) << *line;
            }
        }
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ((std::vector<std::string>{"-h, --help", "--version", "--"}),
                  std::vector<std::string>(names.end() - 3, names.end()));
    }
}

// Every root the library refuses at its entry is refused by each tool before it lists anything:
// one line, exit status 1, nothing on stdout, not one directory read (as strace counts them).
TEST_F(AllTools, RootsTheLibraryRefusesAreNeverWalked) {
    TempLogRoot& root = freshRoot();
    const std::string file = root.addFile("BRLog_PS_1.dmp", 104448);
    // A folder that is there, with something in it to list.
    const std::string tooLong = root.addFolder(std::string(250 - root.path().size(), 'x') + "/log");
    root.addFile(tooLong.substr(root.path().size() + 1) + "/BRLog_PS_1.dmp", 104448);
    const struct {
        std::string root;
        std::string message;
    } kRoots[] = {
            {tooLong, "log root '" + tooLong + "' is longer than 241 characters"},
            {"/", "log root '/' is the file system's root"},
            {"//", "log root '//' is the file system's root"},
            {root.at("missing"), "log root '" + root.at("missing") + "' does not exist"},
            {file, "log root '" + file + "' is not a folder"},
    };
    const bool traced =
            std::string(BANDREC_TOOL_EMULATOR).empty() && access("/usr/bin/strace", X_OK) == 0;
    const std::string trace = root.at("trace");
    for (const auto& tool : {kAllTools[0], kAllTools[1], kAllTools[2]}) {
        for (const auto& c : kRoots) {
            SCOPED_TRACE(std::string(tool.name) + " " + c.root);
            std::vector<std::string> args = {"--", c.root};
            if (tool.path != std::string(kCheck)) args.push_back("10");
            ToolRun run =
                    tool.path == std::string(kRecycle) ? recycle(args) : runTool(tool.path, args);
            EXPECT_EQ(1, run.exitCode);
            EXPECT_EQ(std::string(tool.name) + ": " + c.message + "\n", run.err);
            EXPECT_EQ("", run.out);
            if (!traced) continue;
            // The directories it read, but the sanitizers' own reading of /proc.
            std::vector<std::string> straced = {
                    "-f", "-qq", "-y", "-o", trace, "-e", "trace=getdents,getdents64", tool.path};
            straced.insert(straced.end(), args.begin(), args.end());
            ToolOptions options;
            options.hostProgram = true;
            ToolRun tracedRun = runToolWith("/usr/bin/strace", straced, options);
            EXPECT_EQ(1, tracedRun.exitCode) << tracedRun.err;
            int listings = 0;
            for (const std::string& line : lines(readText(trace))) {
                listings += line.find("getdents") != std::string::npos &&
                            line.find("</proc/") == std::string::npos;
            }
            EXPECT_EQ(0, listings) << readText(trace);
        }
    }
}

// A root typed otherwise than its top index spells it is refused before anything is touched.
TEST_F(AllTools, RootSpelledOtherwiseIsRefused) {
    const std::string root = sampleRoot({"--folders", "2", "--files", "10"});
    const std::string link = root + "-link";
    ASSERT_EQ(0, symlink(root.c_str(), link.c_str()));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    std::string relative;
    for (const char* c = cwd; *c != '\0'; ++c) {
        if (*c == '/' && c[1] != '\0') relative += "../";
    }
    relative += root.substr(1);
    const std::string doubled =
            root.substr(0, root.rfind('/')) + "/" + root.substr(root.rfind('/'));
    const std::string size = std::to_string(diskM(root) - 15);
    const std::string before = fingerprintTree(root);
    for (const std::string& typed : {root + "/", doubled, relative, link}) {
        // The plan reads the index itself and says where it names its folders.
        ToolRun plan = runTool(kPlan, {typed, size});
        EXPECT_EQ(1, plan.exitCode) << typed;
        EXPECT_EQ("bandrec-plan: the top index names folders under " + root +
                          "; pass the root exactly so (or use --force)\n",
                  plan.err)
                << typed;
        EXPECT_EQ("", plan.out) << typed;
        EXPECT_EQ(before, fingerprintTree(root)) << typed;
        // The recycle takes the library's refusal, whose record says the same.
        ToolRun run = recycle({typed, size});
        EXPECT_EQ(1, run.exitCode) << typed;
        const std::vector<std::string> log = records(run);
        ASSERT_FALSE(log.empty()) << typed;
        EXPECT_EQ("bandrec-recycle: log root '" + typed +
                          "' refused: its top index names its folders under another spelling of "
                          "it; pass the root exactly as the index does (or use --force)",
                  log.back());
        EXPECT_EQ("E Refuse log root " + typed + ": the top index names folders under " + root,
                  log[log.size() - 2]);
        EXPECT_EQ("", run.out) << typed;
        EXPECT_EQ(before, fingerprintTree(root)) << typed;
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
    plain.addFile("a/BRLog_PS_1.dmp", 104448 * 30);
    ToolRun run = recycle({plain.path(), "1"});
    EXPECT_EQ(3, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("; still 2 M over\n")) << run.out;
    EXPECT_TRUE(plain.exists("a/BRLog_PS_1.dmp"));
}

// 0 when the root ends at or under its recycle size, 3 with "still N M over" when it does not;
// the plan foresees the same.
TEST_F(AllTools, ExitStatusSaysWhetherTheRootIsStillOver) {
    for (int freeM : {15, 1000}) {
        const std::string planned = sampleRoot({"--folders", "3"});
        const std::string real = sampleRoot({"--folders", "3"});
        // A root keeps 0 M at the least.
        const int64_t size = std::max<int64_t>(0, diskM(real) - freeM);
        ToolRun plan = runTool(kPlan, {"--", planned, std::to_string(size)});
        ToolRun run = recycle({"--", real, std::to_string(size)});
        const int64_t after = diskM(real);
        const int expected = after > size ? 3 : 0;
        EXPECT_EQ(freeM == 15 ? 0 : 3, expected) << "the case does what it means to";
        EXPECT_EQ(expected, run.exitCode) << run.err;
        EXPECT_EQ(expected, plan.exitCode) << plan.err;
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

// What a man page says of the options and exit statuses is what the tool's --help says.
TEST_F(AllTools, ManPagesAgreeWithHelp) {
    // An option counts only at the start of the text or after a space, so a hyphen within a word
    // is passed over. "-h, --help" gives "-h" and "--help", and "--log-level=info" gives
    // "--log-level".
    const std::regex kOption("(?:^| )(--?[a-z][a-z-]*)");
    for (const auto& tool : kAllTools) {
        const std::string help = runTool(tool.path, {"--help"}).out;
        std::set<std::string> helpOptions;
        std::set<std::string> helpStatuses;
        bool inStatus = false;
        for (const std::string& line : lines(help)) {
            std::smatch m;
            // Matches a help line indented by two spaces and captures its option column, which
            // ends at the first double space. "  -h, --help  show this" yields "-h, --help", so an
            // option merely mentioned in a description is not counted.
            if (std::regex_match(line, m, std::regex("^  (-\\S*(?: \\S+)*)(?:  .*)?$"))) {
                for (const std::string& option : allMatches(m[1].str(), kOption)) {
                    helpOptions.insert(option);
                }
            }
            // Stays set to the end of the help, so each whole number from this line on counts as a
            // status. A section with numbers of its own placed after the statuses would break the
            // comparison.
            if (line.rfind("Exit status:", 0) == 0) inStatus = true;
            if (inStatus) {
                for (const std::string& n : allMatches(line, std::regex("\\b(\\d+)\\b"))) {
                    helpStatuses.insert(n);
                }
            }
        }
        const std::string page = readText(tool.manPage);
        // Stops here on a missing page, since the next line takes the first line of it.
        ASSERT_FALSE(page.empty()) << tool.name << ": no man page";
        EXPECT_NE(std::string::npos, lines(page)[0].find(BANDREC_BANNER_VERSION)) << tool.name;
        std::set<std::string> pageOptions;
        std::set<std::string> pageStatuses;
        std::string section;
        bool afterTp = false;
        for (std::string line : lines(page)) {
            if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
            // Man pages write a hyphen in an option as "\-"; turning it into "-" lets the same
            // pattern read both page and help.
            for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
            // Only the line right after ".TP", the tag of an entry, is read, so options named in
            // the describing text do not count.
            if (afterTp && section == "OPTIONS") {
                // Drops the macro before the first space: ".B --json" leaves "--json". On a line
                // without a space find gives npos, npos + 1 wraps to 0, and the whole line is
                // kept.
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
            // Set last, so it speaks of the line before when the next one is looked at.
            afterTp = line == ".TP";
        }
        // Two empty sets would be equal, so a help layout the pattern no longer matches has to
        // fail here.
        EXPECT_FALSE(helpOptions.empty()) << tool.name;
        EXPECT_EQ(helpOptions, pageOptions) << tool.name;
        EXPECT_EQ(helpStatuses, pageStatuses) << tool.name;
    }
}

// The completion offers each tool's options as its --help lists them, the log levels, and
// folders. It runs the tools, so it is checked in a native build only.
TEST_F(AllTools, BashCompletionOffersOptionsAndFolders) {
    if (std::string(BANDREC_TOOL_EMULATOR).size() > 0) GTEST_SKIP() << "the tools run emulated";
    TempLogRoot& dir = freshRoot();
    dir.addFolder("logs/one");
    dir.addFile("logs/file", 1);
    const std::string complete = std::string("source '") + BANDREC_COMPLETION +
                                 "'; PATH=\"$(dirname '" + kRecycle +
                                 "'):$PATH\"; "
                                 "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                                 "_bandrec_tool \"$1\" \"${@: -1}\" \"${@: -2:1}\"; "
                                 "printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
    auto offered = [&](const std::vector<std::string>& words) {
        std::vector<std::string> args = {"-c", complete, "bash"};
        args.insert(args.end(), words.begin(), words.end());
        ToolOptions host;
        host.hostProgram = true;
        ToolRun run = runToolWith("bash", args, host);
        EXPECT_EQ(0, run.exitCode) << run.err;
        std::vector<std::string> out = lines(run.out);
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
        // bandrec-recycle's plan outputs go with -d alone: offered once it is given.
        const bool withDryRun = options.count("--dry-run") > 0;
        const std::vector<std::string> all =
                withDryRun ? offered({tool.name, "-d", "-"}) : offered({tool.name, "-"});
        if (withDryRun) {
            options.erase("-d");
            options.erase("--dry-run");
        }
        EXPECT_EQ(std::vector<std::string>(options.begin(), options.end()), all) << tool.name;
        EXPECT_EQ(std::vector<std::string>{dir.at("logs/one")},
                  offered({tool.name, dir.at("logs/o")}))
                << tool.name;
        EXPECT_EQ(std::vector<std::string>{}, offered({tool.name, dir.at("logs/f")}))
                << tool.name << ": folders only";
    }
    EXPECT_EQ((std::vector<std::string>{"D", "E", "F", "I", "S", "V", "W", "debug", "error",
                                        "fatal", "info", "silent", "verbose", "warn"}),
              offered({"bandrec-recycle", "--log-level", ""}));
    // Where a size goes, or after the last operand, no folder is offered; an option already
    // given, or one that cannot go with those given, is not offered.
    const std::string folder = dir.at("logs");
    static const struct {
        std::vector<std::string> words;  // the command line, the last word being completed
        std::vector<std::string> offered;
    } kCases[] = {
            {{"bandrec-recycle", "@", "@/o"}, {}},
            {{"bandrec-plan", "--json", "@", "@/o"}, {}},
            {{"bandrec-plan", "--log-level", "info", "@/o"}, {"@/one"}},
            {{"bandrec-plan", "--log-level=info", "@/o"}, {"@/one"}},
            {{"bandrec-recycle", "--", "@/o"}, {"@/one"}},
            {{"bandrec-recycle", "--", "@", "@/o"}, {}},
            {{"bandrec-check", "@", "@/o"}, {}},
            {{"bandrec-check", "--recycle-size", "@/o"}, {}},
            {{"bandrec-sample-root", "@", "@/o"}, {}},
            {{"bandrec-check", "--json", "--js"}, {}},
            {{"bandrec-check", "--json", "--re"}, {"--recycle-size"}},
            {{"bandrec-plan", "--force", "--f"}, {}},
            {{"bandrec-plan", "--log-level=info", "--log-"}, {}},
            // An option given under one of its names, or a unique prefix, is given under all.
            {{"bandrec-recycle", "-d", "--d"}, {}},
            // The plan's output options go with -d only, and exclude each other there.
            {{"bandrec-recycle", "-d", "--j"}, {"--json"}},
            {{"bandrec-recycle", "--j"}, {}},
            {{"bandrec-recycle", "--dry-run", "--json", "--l"}, {}},
            {{"bandrec-recycle", "--dry", "-"},
             {"--force", "--help", "--json", "--list", "--log", "--log-level", "--version", "-h"}},
            {{"bandrec-check", "--js", "--j"}, {}},
            {{"bandrec-plan", "-h", "--h"}, {}},
            // After --help or --version the tool only prints: nothing more is offered.
            {{"bandrec-recycle", "--help", "-"}, {}},
            {{"bandrec-check", "--version", "@/o"}, {}},
            // Options that exclude each other, or act only without one given.
            {{"bandrec-plan", "--json", "--l"}, {}},
            {{"bandrec-plan", "--list", "--"}, {"--force", "--help", "--version"}},
            {{"bandrec-plan", "--log", "--l"}, {"--log-level"}},
            {{"bandrec-plan", "--log-level", "info", "--l"}, {"--log"}},
            // A value split from its option at the "=", as bash splits the words.
            {{"bandrec-plan", "--log-level", "=", "in"}, {"info"}},
            {{"bandrec-plan", "--log-level", "=", "info", "@/o"}, {"@/one"}},
            {{"bandrec-sample-root", "--seed", "5", "@/o"}, {"@/one"}},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> words;
        std::string shown;
        for (std::string word : c.words) {
            if (word[0] == '@') word = folder + word.substr(1);
            words.push_back(word);
            shown += " " + word;
        }
        std::vector<std::string> expected;
        for (std::string word : c.offered) {
            if (word[0] == '@') word = folder + word.substr(1);
            expected.push_back(word);
        }
        EXPECT_EQ(expected, offered(words)) << shown;
    }
    const std::string registered = readText(BANDREC_COMPLETION);
    for (const auto& tool : kAllTools) {
        EXPECT_TRUE(std::regex_search(
                registered, std::regex(std::string("\\ncomplete .* ") + tool.name + "( |\\n)")))
                << tool.name;
    }
}

// Output that cannot be written is an error: status 1 and one line saying so.
TEST_F(AllTools, FailedWriteToStdoutIsAnError) {
    const std::string root = sampleRoot({"--folders", "2", "--files", "10"});
    const std::string size = std::to_string(diskM(root) - 12);
    // The recycle case runs here and the sample is written below it, so `root` stays as made for
    // the plan and check cases.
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
        // On Linux a write to /dev/full fails with "No space left on device". Short output may sit
        // in a buffer until the program ends, so a tool passes only if it also notices a failure
        // of the last flush.
        full.stdoutPath = "/dev/full";
        ToolRun run = c.path == std::string(kRecycle) ? recycleWith(c.args, full)
                                                      : runToolWith(c.path, c.args, full);
        EXPECT_EQ(1, run.exitCode) << c.tool << " " << c.args[0];
        EXPECT_EQ(std::string(c.tool) + ": cannot write the output: No space left on device\n",
                  run.err)
                << c.tool << " " << c.args[0];
    }
}

// What is installed holds none of the tests' code.
TEST_F(AllTools, NoTestCodeInAnInstalledProgram) {
    ToolOptions host;
    host.hostProgram = true;
    for (const auto& tool : kAllTools) {
        // -C demangles the names; without it "bandrec::test" would not appear even where such code
        // is linked in.
        ToolRun symbols = runToolWith(BANDREC_NM, {"-C", tool.path}, host);
        ASSERT_EQ(0, symbols.exitCode) << tool.name << ": " << symbols.err;
        // Shows that the symbols can be read at all: in a stripped program the next check would
        // hold whatever was linked.
        EXPECT_NE(std::string::npos, symbols.out.find("main")) << tool.name;
        EXPECT_EQ(std::string::npos, symbols.out.find("bandrec::test")) << tool.name;
    }
}

// Every tool leaves the log call and the pauses to the platform: it defines none of them, and
// none holds a recycler of its own: a run, and what it would do, come from the shared library.
TEST_F(AllTools, NoToolDefinesAPlatformCallOrBuildsARecycler) {
    ToolOptions host;
    host.hostProgram = true;
    for (const auto& tool : kAllTools) {
        ToolRun symbols = runToolWith(BANDREC_NM, {"-C", "--defined-only", tool.path}, host);
        ASSERT_EQ(0, symbols.exitCode) << tool.name << ": " << symbols.err;
        ASSERT_NE(std::string::npos, symbols.out.find(" main\n")) << tool.name;
        for (const char* name : {"__vtlog_buf_printf", "sleep", "usleep"}) {
            EXPECT_FALSE(std::regex_search(
                    symbols.out,
                    std::regex(std::string("(^|\n)\\S* *[A-Za-z] ") + name + "(@\\S*)?\n")))
                    << tool.name << ": " << name;
        }
        // A copy of the entry point or of the recycler in the program would run in place of
        // the shared library's, whatever order the linker searched in.
        for (const char* copy : {"bandrec_clear_log::", "bandrec::recycle("}) {
            EXPECT_EQ(std::string::npos, symbols.out.find(copy)) << tool.name << ": " << copy;
        }
    }
}

const std::string kSourceDir = BANDREC_TOOLS_DIR "/..";
const char* const kDocs[] = {"docs/library.md", "docs/device.md", "docs/tools.md", "docs/build.md"};

// The lines of a Markdown text outside its code blocks.
std::vector<std::string> proseLines(const std::string& text) {
    std::vector<std::string> out;
    bool inCode = false;
    for (const std::string& line : lines(text)) {
        if (line.find("```") != std::string::npos) inCode = !inCode;
        if (!inCode) out.push_back(line);
    }
    return out;
}

// The anchors a Markdown renderer gives the headings of `text`: lower case, blanks as "-",
// other punctuation dropped.
std::set<std::string> headingAnchors(const std::string& text) {
    std::set<std::string> anchors;
    for (const std::string& line : proseLines(text)) {
        const size_t hashes = line.find_first_not_of('#');
        if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
        std::string anchor;
        for (char c : line.substr(hashes + 1)) {
            if (isalnum(static_cast<unsigned char>(c))) {
                anchor += static_cast<char>(tolower(static_cast<unsigned char>(c)));
            } else if (c == ' ' || c == '-' || c == '_') {
                anchor += c == ' ' ? '-' : c;
            }
        }
        anchors.insert(anchor);
    }
    return anchors;
}

// The README is the short first page, in a newcomer's order: the two commands, what a recycle
// does, the tools, calling the library, the device, the build; the rest lies in docs/, which
// it links.
TEST_F(AllTools, ReadmeIsShortAndInANewcomersOrder) {
    const std::string readme = readText(kSourceDir + "/README.md");
    EXPECT_LE(lines(readme).size(), 200u);
    // The two commands open the first code block, before the first section.
    const size_t block = readme.find("\n```sh\n");
    ASSERT_NE(std::string::npos, block);
    EXPECT_LT(block, readme.find("\n## "));
    const std::string commands =
            readme.substr(block, readme.find("\n```\n", block + 1) + 1 - block);
    EXPECT_NE(std::string::npos, commands.find("\nbash .ci/demo\n")) << commands;
    EXPECT_NE(std::string::npos, commands.find("\nbash .ci/run\n")) << commands;
    const char* const kOrder[] = {
            "\n## What a recycle does\n",
            "\n## The four tools\n",
            "\n## Calling the library from a service\n",
            "\n## On the device\n",
            "\n## Build, install and test\n",
    };
    size_t at = block;
    for (const char* part : kOrder) {
        const size_t next = readme.find(part, at);
        EXPECT_NE(std::string::npos, next) << part << " missing or out of order";
        if (next != std::string::npos) at = next;
    }
    for (const auto& tool : kAllTools) {
        EXPECT_NE(std::string::npos, readme.find(std::string("**`") + tool.name + " "))
                << tool.name;
    }
    for (const char* doc : kDocs) {
        EXPECT_NE(std::string::npos, readme.find(std::string("](") + doc + ")")) << doc;
    }
}

// Every link between the README and the pages of docs/ reaches a page and a heading of it.
TEST_F(AllTools, DocumentLinksReachTheirTargets) {
    std::vector<std::string> pages = {"README.md"};
    pages.insert(pages.end(), std::begin(kDocs), std::end(kDocs));
    const std::regex kLink("\\]\\(([^)\\s]+)\\)");
    for (const std::string& page : pages) {
        const std::string text = readText(kSourceDir + "/" + page);
        ASSERT_FALSE(text.empty()) << page;
        const std::string folder = page.find('/') == std::string::npos
                                           ? std::string()
                                           : page.substr(0, page.rfind('/') + 1);
        for (const std::string& line : proseLines(text)) {
            for (const std::string& link : allMatches(line, kLink)) {
                if (link.find("://") != std::string::npos) continue;
                const size_t hash = link.find('#');
                const std::string file = link.substr(0, hash);
                const std::string target =
                        file.empty() ? text : readText(kSourceDir + "/" + folder + file);
                EXPECT_FALSE(target.empty()) << page << ": " << link;
                if (hash == std::string::npos || target.empty()) continue;
                EXPECT_EQ(1u, headingAnchors(target).count(link.substr(hash + 1)))
                        << page << ": " << link;
            }
        }
    }
}

// One example root everywhere: the one the device's init script creates. A path of two or more
// components under /data in the README, the pages of docs/ or a man page lies under it (or is
// the tests' /data/local/tmp).
TEST_F(AllTools, OneExampleRootEverywhere) {
    std::smatch created;
    const std::string rc = readText(kSourceDir + "/android/bandrec-recycle.rc");
    ASSERT_TRUE(std::regex_search(rc, created, std::regex("\\n +mkdir (/data/\\S+) ")));
    const std::string root = created[1].str();
    std::vector<std::string> files = {kSourceDir + "/README.md"};
    for (const char* doc : kDocs) files.push_back(kSourceDir + "/" + doc);
    for (const auto& tool : kAllTools) files.push_back(tool.manPage);
    for (const std::string& file : files) {
        const std::string text = readText(file);
        ASSERT_FALSE(text.empty()) << file;
        for (const std::string& path :
             allMatches(text, std::regex("(/data(?:/[A-Za-z0-9_.]+){2,})"))) {
            if (path.rfind("/data/local/tmp", 0) == 0) continue;
            EXPECT_EQ(0u, path.rfind(root, 0)) << file << ": " << path << " is not under " << root;
        }
    }
}

// Each man page names the other tools under SEE ALSO and holds what it refers to.
TEST_F(AllTools, ManPagesSeeAlso) {
    for (const auto& tool : kAllTools) {
        const std::string page = readText(tool.manPage);
        const std::string seeAlso = page.substr(page.find("\n.SH SEE ALSO\n"));
        for (const auto& other : kAllTools) {
            if (other.name == tool.name) continue;
            EXPECT_NE(std::string::npos, seeAlso.find(std::string(".BR ") + other.name + " (1)"))
                    << tool.name << " names " << other.name;
        }
        EXPECT_EQ(std::string::npos, page.find("README"))
                << tool.name << " holds what it refers to";
    }
}

}  // namespace
}  // namespace bandrec::tooltest

namespace bandrec::tooltest {
namespace {

// Names a log writer might choose, and how a terminal is shown them: control bytes, both bytes
// of a C1 control and backslashes as \xNN, every other byte as it is.
const struct {
    const char* name;
    const char* shown;
} kHostileNames[] = {
        {"back\\slash", "back\\x5cslash"},
        {"reads\\x0aas", "reads\\x5cx0aas"},
        {"esc\x1b[2J", "esc\\x1b[2J"},
        {"nl\nE BANDREC_CLEAR_LOG: forged", "nl\\x0aE BANDREC_CLEAR_LOG: forged"},
        {"csi\xc2\x9b"
         "31m",
         "csi\\xc2\\x9b31m"},
        {"del\x7f", "del\\x7f"},
        {"surrogate\xed\xa0\x80", "surrogate\xed\xa0\x80"},
        {"overlong\xc0\xaf\xe0\x80\xaf", "overlong\xc0\xaf\xe0\x80\xaf"},
        {"past\xf4\x90\x80\x80", "past\xf4\x90\x80\x80"},
        {"lone\x80", "lone\x80"},
        {"utf8 \xc3\xa9\xc2\xa0", "utf8 \xc3\xa9\xc2\xa0"},
};

// What of `text` a terminal would act on: a control byte other than the line feeds that end
// lines, or a C1 control; empty when there is none.
std::string terminalCommandIn(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f ||
            (byte == 0xc2 && next >= 0x80 && next <= 0x9f)) {
            return text.substr(i > 40 ? i - 40 : 0, 60);
        }
    }
    return "";
}

// Whether Python's strict JSON reader and jq both take `document`, read as UTF-8.
void expectJsonReaders(TempLogRoot& scratch, const std::string& document, const std::string& what) {
    const std::string file = scratch.at("document.json");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << document;
    }
    ToolOptions host;
    host.hostProgram = true;
    ToolRun python = runToolWith(
            "python3",
            {"-c", "import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))", file}, host);
    EXPECT_EQ(0, python.exitCode) << what << ": " << python.err;
    ToolRun jq = runToolWith("jq", {"-e", ".", file}, host);
    EXPECT_EQ(0, jq.exitCode) << what << ": " << jq.err;
}

class HostileNames : public ToolTest {};

// Every tool shows a hostile name escaped on a terminal, and writes JSON that strict readers
// take; the same names in the table, the list, the log records and the findings.
TEST_F(HostileNames, ShownEscapedAndJsonReadable) {
    TempLogRoot& temp = freshRoot();
    std::vector<std::string> named;
    for (const auto& c : kHostileNames) {
        const std::string folder = std::string("log/") + c.name;
        temp.addFile(folder + "/BRLog_PS_1.dmp", 30 * 104448);
        temp.writeIndex(folder + "/file_tree.txt", {temp.at(folder + "/BRLog_PS_1.dmp.dmp")});
        // Named in the top index, and beside each a folder it does not name.
        named.push_back(temp.at(folder));
        temp.addFile(std::string("log/unnamed ") + c.name + "/BRLog_L1_1.dmp", 30 * 104448);
    }
    temp.addFile("log/run/BRLog_PS_1.dmp", 104448);
    named.push_back(temp.at("log/run"));
    temp.writeIndex("log/file_tree.txt", named);
    const std::string root = temp.at("log");
    const std::string size = "1";

    ToolRun table = runTool(kPlan, {root, size});
    ToolRun list = runTool(kPlan, {"--list", root, size});
    ToolRun log = runTool(kPlan, {"--log", root, size});
    ToolRun json = runTool(kPlan, {"--json", root, size});
    ToolRun check = runTool(kCheck, {root});
    ToolRun checkJson = runTool(kCheck, {"--json", root});
    const std::string before = fingerprintTree(root);
    const struct {
        const char* what;
        const ToolRun& run;
        const char* before;  // what precedes each shown folder path
        const char* after;   // what follows it
    } kTexts[] = {
            {"plan table", table, "\n", "  [tree]  "},
            {"plan list", list, "\n", "/BRLog_PS_1.dmp\n"},
            {"plan log", log, "Remove File:", "/BRLog_PS_1.dmp\n"},
    };
    for (const auto& t : kTexts) {
        EXPECT_EQ(0, t.run.exitCode) << t.what << ": " << t.run.err;
        EXPECT_EQ("", terminalCommandIn(t.run.out)) << t.what;
        for (const auto& c : kHostileNames) {
            const std::string shown = t.before + root + "/" + c.shown + t.after;
            EXPECT_NE(std::string::npos, ("\n" + t.run.out).find(shown))
                    << t.what << ": " << c.shown << "\n"
                    << t.run.out;
        }
    }
    EXPECT_NE(1, check.exitCode) << check.err;
    EXPECT_EQ("", terminalCommandIn(check.out)) << "check";
    EXPECT_NE(std::string::npos, check.out.find("summary " + root + ": ")) << check.out;
    expectJsonReaders(freshRoot(), json.out, "plan --json");
    expectJsonReaders(freshRoot(), checkJson.out, "check --json");
    // JSON holds the names themselves: a backslash is JSON's own escape, not the terminal's.
    EXPECT_NE(std::string::npos, json.out.find("\"" + root + "/back\\\\slash\"")) << json.out;
    EXPECT_EQ(before, fingerprintTree(root));

    ToolRun run = recycle({root, size});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("", terminalCommandIn(run.err)) << "recycle";
    EXPECT_EQ("", terminalCommandIn(run.out)) << "recycle";
    for (const auto& c : kHostileNames) {
        const std::string removal =
                "D removeFileAndGetSize Remove File:" + root + "/" + c.shown + "/BRLog_PS_1.dmp";
        const std::vector<std::string> got = records(run);
        EXPECT_NE(got.end(), std::find(got.begin(), got.end(), removal)) << removal;
    }
}

// The refusal of a root spelled otherwise quotes a line of the top index: shown escaped, never
// raw, so that the line cannot forge a line of the tool's own.
TEST_F(HostileNames, RootSpellingRefusalQuotesTheIndexEscaped) {
    TempLogRoot& temp = freshRoot();
    temp.addFile("log/A/BRLog_PS_1.dmp", 30 * 104448);
    const std::string elsewhere = "/else\x1b[2J\nbandrec-plan: forged\\x0a\xc2\x9b";
    temp.writeIndex("log/file_tree.txt", {elsewhere + "/A"});
    const std::string root = temp.at("log");
    const std::string shown = "/else\\x1b[2J\\x0abandrec-plan: forged\\x5cx0a\\xc2\\x9b";
    // The recycle tool takes the library's refusal: its record quotes the line escaped, and the
    // tool's own line quotes nothing of the index.
    ToolRun run = recycle({root, "1"});
    EXPECT_EQ(1, run.exitCode) << run.err;
    EXPECT_EQ("", terminalCommandIn(run.err)) << run.err;
    const std::vector<std::string> got = records(run);
    const std::string refusal =
            "E Refuse log root " + root + ": the top index names folders under " + shown;
    EXPECT_NE(got.end(), std::find(got.begin(), got.end(), refusal)) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("\nbandrec-plan: forged")) << run.err;
    ToolRun plan = runTool(kPlan, {root, "1"});
    EXPECT_EQ(1, plan.exitCode) << plan.err;
    EXPECT_EQ("bandrec-plan: the top index names folders under " + shown +
                      "; pass the root exactly so (or use --force)\n",
              plan.err);
    ToolRun check = runTool(kCheck, {root});
    EXPECT_EQ("", terminalCommandIn(check.out)) << check.out;
    EXPECT_NE(std::string::npos, check.out.find(shown)) << check.out;
    expectJsonReaders(freshRoot(), runTool(kCheck, {"--json", root}).out, "check --json");
}

}  // namespace
}  // namespace bandrec::tooltest
