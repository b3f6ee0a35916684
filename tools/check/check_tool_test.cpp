// bandrec-check run as a user runs it: its lines, its exit statuses, its JSON, and a disk that
// stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <json/reader.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "check/finding.h"
#include "support/temp_log_root.h"
#include "support/tool_run.h"

namespace bandrec {
namespace {

using test::fingerprintTree;
using test::runTool;
using test::TempLogRoot;
using test::ToolRun;

const char kCheck[] = BANDREC_CHECK_TOOL;
const char kSample[] = BANDREC_SAMPLE_TOOL;

// The path starts with "/" and cannot hold a colon, so the first colon after it must be the one
// before the explanation. The code is lower-case words joined by single hyphens.
const std::regex kFindingLine(R"(^(ERROR|WARNING|NOTE) ([a-z]+(-[a-z]+)*) (/[^:]*): (.+)$)");

// Splits at LF alone, so a CR stays in its line. A last piece without an LF still counts as a
// line, while text that ends in one adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        out.push_back(text.substr(from, end - from));
    }
    if (from < text.size()) out.push_back(text.substr(from));
    return out;
}

// "SEVERITY code" of each finding line, after checking that every line but the last is one,
// most severe first, and the last the summary.
std::vector<std::string> findingsOf(const ToolRun& run) {
    std::vector<std::string> all = lines(run.out);
    EXPECT_FALSE(all.empty());
    // The ASSERT macros return without a value and cannot be used in a function that answers one,
    // so an explicit return keeps all.back() off an empty vector.
    if (all.empty()) return {};
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(0u, all.back().rfind("summary ", 0)) << all.back();
    std::vector<std::string> out;
    int last = 0;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(all[i], m, kFindingLine)) << all[i];
        // A line that did not match has already failed the test; its groups are empty, so it gets
        // no rank and is left out of the answer.
        if (m.empty()) continue;
        // The ranks follow the order of the Severity enumeration. The pattern admits three words
        // only, so 2 stands for NOTE.
        const int rank = m[1] == "ERROR" ? 0 : m[1] == "WARNING" ? 1 : 2;
        EXPECT_LE(last, rank) << "not most severe first: " << all[i];
        last = rank;
        out.push_back(m[1].str() + " " + m[2].str());
    }
    return out;
}

// gtest builds a new fixture for each test, so every test writes its own sample root and may
// change it without touching another's.
class CheckTool : public ::testing::Test {
  protected:
    // A sample root written by the sample tool; answers its path.
    std::string sampleRoot() {
        const std::string dir = mTemp.at("log");
        ToolRun run = runTool(kSample, {"--folders", "3", "--files", "10", dir});
        EXPECT_EQ(0, run.exitCode) << run.err;
        return dir;
    }
    TempLogRoot mTemp;
};

TEST_F(CheckTool, SampleRootIsCleanButForItsNotes) {
    const std::string root = sampleRoot();
    // Taken after the sample tool is done and before the check starts, so a difference at the end
    // can only arise while the check runs.
    const std::string before = fingerprintTree(root);
    ToolRun run = runTool(kCheck, {"--recycle-size", "10", root});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(
            (std::vector<std::string>{"NOTE unnamed-folder", "NOTE bin-folder", "NOTE ee-folder"}),
            findingsOf(run))
            << run.out;
    // The leading "; " and the closing newline tie the match to the end of a line, so nothing may
    // follow the verdict.
    EXPECT_NE(std::string::npos, run.out.find("; recycle size 10 M reachable\n")) << run.out;
    EXPECT_EQ(before, fingerprintTree(root)) << "the check changed the root";
}

// Walks the three statuses: 0 when there are only notes, 4 when a warning is the worst finding,
// and 5 once there is an error.
TEST_F(CheckTool, ExitStatusFollowsTheMostSevereFinding) {
    const std::string root = sampleRoot();
    EXPECT_EQ(0, runTool(kCheck, {root}).exitCode);

    // A file that no index line lists: a warning.
    TempLogRoot other;
    other.addFile("A/BRLog_PS_1.dmp", 1044480);
    other.addFile("A/BRLog_PS_2.dmp", 1044480);
    // The entry is the file's name with a second ".dmp". The check drops the last four characters
    // to find BRLog_PS_1.dmp on disk, which leaves BRLog_PS_2.dmp as the one file no line names.
    other.writeIndex("A/file_tree.txt", {other.at("A/BRLog_PS_1.dmp.dmp")});
    other.writeIndex("file_tree.txt", {other.at("A")});
    ToolRun warned = runTool(kCheck, {other.path()});
    EXPECT_EQ(4, warned.exitCode) << warned.out;
    EXPECT_EQ(std::vector<std::string>{"WARNING unlisted-files"}, findingsOf(warned));

    // The same index written with CR LF: errors come first.
    other.writeBytes("file_tree.txt", other.at("A") + "\r\n");
    ToolRun failed = runTool(kCheck, {other.path()});
    EXPECT_EQ(5, failed.exitCode) << failed.out;
    const std::vector<std::string> found = findingsOf(failed);
    ASSERT_FALSE(found.empty());
    // Only the first finding is compared, because others may follow it; findingsOf has already
    // checked their order.
    EXPECT_EQ("ERROR crlf-line-ends", found[0]);
}

TEST_F(CheckTool, JsonHoldsFindingsAndFigures) {
    const std::string root = sampleRoot();
    // A folder name with a control byte and a byte that is no UTF-8, and a file in it.
    const std::string odd = "odd\x01\xff";
    // The new folder has no index and the top index does not name it. It therefore adds one
    // warning, folder-index-missing, and one note, unnamed-folder, to the sample's three notes:
    // the 1 warning, 4 notes and status 4 expected below. Its 2 * 1044480 bytes are the 20 tenths
    // expected as "tenth_m".
    mTemp.addFile("log/" + odd + "/x", 2 * 1044480);
    ToolRun run = runTool(kCheck, {"--json", "--recycle-size", "1", root});
    EXPECT_EQ(4, run.exitCode) << run.out;
    const std::string& json = run.out;
    // The root is compared without escaping, so this holds as long as the temporary path has no
    // character that JSON must escape.
    EXPECT_EQ(0u, json.rfind("{\n  \"root\": \"" + root + "\",\n  \"findings\": [\n", 0)) << json;
    EXPECT_NE(std::string::npos,
              json.find("{\"severity\": \"WARNING\", \"code\": \"folder-index-missing\", "
                        "\"path\": \"" +
                        root + "/odd\\u0001\\u00ff/file_tree.txt\""))
            << json;
    EXPECT_NE(std::string::npos, json.find("\"count\": 1, \"tenth_m\": 20}")) << json;
    for (const char* key :
         {"\"errors\": 0,", "\"warnings\": 1,", "\"notes\": 4,",
          "\"size_m\": ", "\"freeable_tenth_m_by_pass\": {\"normal\": ", "\"recycle_size_m\": 1,",
          "\"reaches_recycle_size\": false", "\"recycle_size_verdict\": \"not_reachable\"",
          "\"exit_status\": 4\n}"}) {
        EXPECT_NE(std::string::npos, json.find(key)) << key << "\n" << json;
    }
    EXPECT_EQ(std::string::npos, json.find('\x01'));

    // One document, its keys snake_case, in the order the tools' reference gives.
    Json::CharReaderBuilder builder;
    // The settings must be in place before newCharReader, which builds the reader from them.
    // Strict mode also refuses anything after the document's end, so a second document or a stray
    // line fails the parse.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &value, &errors)) << errors;
    std::vector<std::string> keys;
    // The keys are read from the raw text because Json::Value keeps members sorted by name and
    // loses the order they were written in. A quoted word inside a finding's text has a backslash
    // before its closing quote, so it is not taken for a key.
    const std::regex kKey("\"(\\w+)\": ");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), kKey);
         it != std::sregex_iterator(); ++it) {
        const std::string key = (*it)[1].str();
        EXPECT_TRUE(std::regex_match(key, std::regex("[a-z]+(_[a-z]+)*"))) << key;
        // Findings repeat the same keys, so each key is kept only where it first appears.
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    EXPECT_EQ((std::vector<std::string>{"root",
                                        "findings",
                                        "severity",
                                        "code",
                                        "path",
                                        "text",
                                        "count",
                                        "tenth_m",
                                        "errors",
                                        "warnings",
                                        "notes",
                                        "figures",
                                        "size_m",
                                        "size_tenth_m",
                                        "freeable_tenth_m",
                                        "freeable_tenth_m_by_pass",
                                        "normal",
                                        "tree",
                                        "running",
                                        "bin",
                                        "ee",
                                        "left_m",
                                        "recycle_size_m",
                                        "reaches_recycle_size",
                                        "recycle_size_verdict",
                                        "exit_status"}),
              keys);
    EXPECT_EQ(4, value["exit_status"].asInt());
    EXPECT_EQ(root + "/odd\x01\xc3\xbf/file_tree.txt", value["findings"][0]["path"].asString());
}

// A root within the recycle size is told apart from one a run would bring within it, in the
// text and in the JSON; without --recycle-size neither says anything.
TEST_F(CheckTool, RecycleSizeAlreadyMetReachableOrNot) {
    const std::string root = sampleRoot();
    static const struct {
        const char* size;  // nullptr: not given
        const char* text;
        const char* reaches;
        // Both a size already met and a reachable one give "true" for reaches_recycle_size; the
        // verdict is what tells them apart.
        const char* verdict;
    } kCases[] = {
            {"100000", "; recycle size 100000 M already met\n", "true", "\"already_met\""},
            {"10", "; recycle size 10 M reachable\n", "true", "\"reachable\""},
            {"1", "; recycle size 1 M not reachable\n", "false", "\"not_reachable\""},
            {nullptr, " M left\n", "null", "null"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = {root};
        if (c.size != nullptr) args = {"--recycle-size", c.size, root};
        const ToolRun text = runTool(kCheck, args);
        EXPECT_NE(std::string::npos, text.out.find(c.text)) << c.text << "\n" << text.out;
        // The same arguments serve both runs, so the text and the JSON are compared for the same
        // root and size. The option goes in front to keep the root last.
        args.insert(args.begin(), "--json");
        const std::string json = runTool(kCheck, args).out;
        for (const std::string& key :
             {std::string("\"reaches_recycle_size\": ") + c.reaches + ",",
              std::string("\"recycle_size_verdict\": ") + c.verdict + "\n"}) {
            EXPECT_NE(std::string::npos, json.find(key)) << key << "\n" << json;
        }
    }
}

// A file that cannot be opened gives an empty string, which the callers catch with their own
// assertions.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The man page's FINDINGS are the table's rows, in its order, each with its severity and its
// text ("..." where the finding fills in a detail); the tools' reference names every code with
// an example of its severity.
TEST(CheckFindings, ManPageAndReferenceFollowTheTable) {
    const std::string page = readText(BANDREC_TOOLS_DIR "/check/bandrec-check.1");
    const size_t start = page.find("\n.SH FINDINGS\n");
    ASSERT_NE(std::string::npos, start);
    // The search for the next heading starts one past this one's newline, or it would find this
    // heading again. The newline before the next heading is cut off.
    const std::string section = page.substr(start, page.find("\n.SH ", start + 1) - start);
    std::string expected;
    auto roff = [](std::string text) {
        // Steps over both characters of the replacement, or the hyphen just written would be found
        // again without end: "bin-folder" becomes "bin\-folder".
        for (size_t at = 0; (at = text.find('-', at)) != std::string::npos; at += 2) {
            text.replace(at, 1, "\\-");
        }
        for (size_t at = 0; (at = text.find("%s", at)) != std::string::npos;) {
            // The zero-width \& keeps a text that starts with a placeholder, such as root-files,
            // from beginning its line with a dot, which roff would read as a request.
            text.replace(at, 2, "\\&...");
        }
        return text;
    };
    for (size_t k = 0; k < tools::kFindingKindCount; ++k) {
        const tools::FindingKind& kind = tools::kFindingKinds[k];
        expected += std::string(".TP\n.BR ") + roff(kind.code) + " \" (" +
                    tools::severityName(kind.severity) + ")\"\n" + roff(kind.text) + "\n";
    }
    // Compares from the first .TP, so an introduction under the heading is free to change. The
    // added newline stands for the one cut off before the next heading.
    EXPECT_EQ(expected, section.substr(section.find(".TP\n")) + "\n") << section;

    const std::string reference = readText(BANDREC_TOOLS_DIR "/../docs/tools.md");
    ASSERT_FALSE(reference.empty());
    for (size_t k = 0; k < tools::kFindingKindCount; ++k) {
        const tools::FindingKind& kind = tools::kFindingKinds[k];
        // The row must start its line, and its second column must open with the severity and the
        // code as a finding line does. The order of the rows is not checked here.
        const std::string row = std::string("\n| `") + kind.code + "` | `" +
                                tools::severityName(kind.severity) + " " + kind.code + " ";
        EXPECT_NE(std::string::npos, reference.find(row)) << kind.code;
    }
}

}  // namespace
}  // namespace bandrec
