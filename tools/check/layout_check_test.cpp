// The layout check on small roots built for each finding: every code, its severity and path,
// and nothing else reported; the freeable figure against a real run; nothing on disk changes.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "check/check_context.h"
#include "check/check_report.h"
#include "check/finding.h"
#include "check/layout_check.h"
#include "common/tree_size.h"
#include "driver/recycle_entry.h"
#include "sample/live_writer.h"
#include "sample/sample_root.h"
#include "support/child_process.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::TempLogRoot;
using tools::checkLayout;
using tools::Finding;
using tools::LayoutReport;
using tools::Severity;

// 1020 KiB, which the tests count as 10 tenth-M: files of 3 * kM and 2 * kM together are expected
// as 50 tenth-M.
constexpr int64_t kM = 1044480;

// A root laid out as the capture service writes one, under `base` of `temp` ("" for the temp
// folder itself), spelled `spelled` in its indexes: a named folder A with two trace files and
// the running folder R with one still being written. Answers the root's path.
std::string writeCleanRoot(TempLogRoot& temp, const std::string& base = "",
                           std::string spelled = "") {
    const std::string root = base.empty() ? temp.path() : temp.at(base);
    // A caller passes its own spelling when the indexes must name the root by another path than
    // the one it is built at, as for a root reached through a link.
    if (spelled.empty()) spelled = root;
    const std::string rel = base.empty() ? "" : base + "/";
    temp.addFile(rel + "A/BRLog_PS_0001.dmp", 2 * kM);
    temp.addFile(rel + "A/BRLog_L1_0001.dmp", 2 * kM);
    // A finished file is listed with a marker added to its full name, so BRLog_PS_0001.dmp stands
    // as BRLog_PS_0001.dmp.dmp. The file still being written, in R below, is listed under its
    // plain .tmp name.
    temp.writeIndex(rel + "A/file_tree.txt",
                    {spelled + "/A/BRLog_PS_0001.dmp.dmp", spelled + "/A/BRLog_L1_0001.dmp.dmp"});
    temp.addFile(rel + "R/BRLog_PS_0002.tmp", kM);
    temp.writeIndex(rel + "R/file_tree.txt", {spelled + "/R/BRLog_PS_0002.tmp"});
    // The order matters: the last line of the top index names the running folder, so R has to come
    // after A.
    temp.writeIndex(rel + "file_tree.txt", {spelled + "/A", spelled + "/R"});
    return root;
}

// "SEVERITY code path" of every finding, the root's path shown as "ROOT".
std::vector<std::string> shownFindings(const LayoutReport& report) {
    std::vector<std::string> out;
    for (const Finding& f : report.findings) {
        std::string path = f.path;
        // One path can hold the root more than once: a top index with LF line ends is read as a
        // single line, which shows as "ROOT/A\nROOT/R\n". Stepping on by 4, the length of "ROOT",
        // goes on behind the replacement and never searches it again.
        for (size_t at = 0; (at = path.find(report.root, at)) != std::string::npos; at += 4) {
            path.replace(at, report.root.size(), "ROOT");
        }
        out.push_back(std::string(tools::severityName(f.severity)) + " " + f.code + " " + path);
    }
    return out;
}

// Answers the first finding with this code, or null when there is none. The pointer leads into the
// report's own vector, so the report must outlive it and stay unchanged while it is used.
const Finding* findingOf(const LayoutReport& report, const std::string& code) {
    for (const Finding& f : report.findings) {
        if (f.code == code) return &f;
    }
    return nullptr;
}

// The base for the cases below: since the clean root gives no finding, whatever a changed root
// reports comes from its change.
TEST(LayoutCheck, CleanRootHasNoFindings) {
    TempLogRoot temp;
    const std::string root = writeCleanRoot(temp);
    const LayoutReport report = checkLayout(root);
    EXPECT_EQ(std::vector<std::string>{}, shownFindings(report));
    EXPECT_EQ(0, tools::exitStatusOf(report));
}

// Each case changes the clean root in one way (or builds beside it) and names every finding
// that must follow, most severe first. `build` answers the root to check.
struct Case {
    const char* name;
    std::function<std::string(TempLogRoot&)> build;
    // Compared entry by entry with the report, so the order counts: by severity, and within one
    // severity in the order the check finds them. The first entry also decides the exit status the
    // test expects.
    std::vector<std::string> findings;
};

// A's two entries in the clean root's index, "ROOT" standing for the root's path.
const char kEntryPs[] = "ROOT/A/BRLog_PS_0001.dmp.dmp";
const char kEntryL1[] = "ROOT/A/BRLog_L1_0001.dmp.dmp";

// Builders for the rows: the clean root, then changes made to it one after the other.
using Change = std::function<void(TempLogRoot&, const std::string& root)>;
// The changes are captured by value because the returned builder is kept in the static table and
// runs long after this call has ended. They are applied in the order given, so a later one may
// build on an earlier one.
std::function<std::string(TempLogRoot&)> cleanRootThen(std::vector<Change> changes) {
    return [changes](TempLogRoot& t) {
        const std::string root = writeCleanRoot(t);
        for (const Change& change : changes) change(t, root);
        return root;
    };
}

// Removes the entry at `path` beneath the root.
Change removeEntry(std::string path) {
    return [path](TempLogRoot& t, const std::string&) { unlink(t.at(path).c_str()); };
}

// Adds a file of `size` bytes at `path` beneath the root.
Change addFile(std::string path, int64_t size) {
    return [path, size](TempLogRoot& t, const std::string&) { t.addFile(path, size); };
}

// The index at `index` written anew with the bytes `bytes` answers for the root.
Change rewriteBytes(std::string index, std::function<std::string(const std::string& root)> bytes) {
    // The content comes from a function and not a string, because the root's path is known only
    // once the case has made its temp folder.
    return [index, bytes](TempLogRoot& t, const std::string& root) {
        unlink(t.at(index).c_str());
        t.writeBytes(index, bytes(root));
    };
}

// The index at `index` written anew, one line per entry of `lines`, a leading "ROOT" standing
// for the root's path, each ended by CR but for the last when `lastEnded` is false.
Change rewriteIndex(std::string index, std::vector<std::string> lines, bool lastEnded = true) {
    return [index, lines, lastEnded](TempLogRoot& t, const std::string& root) {
        std::vector<std::string> written;
        for (const std::string& line : lines) {
            // rfind with position 0 tests for a prefix only. With the root at /tmp/x, "ROOT/A"
            // becomes "/tmp/x/A", while "/var/BRLog_PS_0009.dmp.dmp" is written as it stands,
            // which is how a case lists a file outside the root.
            written.push_back(line.rfind("ROOT", 0) == 0 ? root + line.substr(4) : line);
        }
        unlink(t.at(index).c_str());
        t.writeIndex(index, written, lastEnded);
    };
}

// Adds a link at `path` beneath the root to `target`, and a FIFO at `path`.
Change addLink(std::string path, std::string target) {
    return [path, target](TempLogRoot& t, const std::string&) { t.addLink(path, target); };
}
// Adds `path` beneath the root as another name of the file at `existing`.
Change addHardLink(std::string path, std::string existing) {
    return [path, existing](TempLogRoot& t, const std::string&) {
        // A failed ASSERT leaves just this lambda, so the case goes on with the link missing, but
        // the test is marked as failed.
        ASSERT_EQ(0, link(t.at(existing).c_str(), t.at(path).c_str())) << path;
    };
}
Change addFifo(std::string path) {
    // Nothing ever writes to the FIFO. A plain blocking open for reading would wait for a writer
    // forever, so a check that opened it that way would hang here and not merely miss a finding.
    return [path](TempLogRoot& t, const std::string&) { mkfifo(t.at(path).c_str(), 0644); };
}

// A row names the consequences of its change as well as the change itself. With "EE" in the root's
// path, for instance, both folders count as EE folders and both top index lines as EE lines, so
// the index names nothing: one cause, five findings.
const Case kCases[] = {
        {"root too long",
         [](TempLogRoot& t) {
             // Fills the path up to 242 characters, the 1 being the slash: a temp path of 20 gives
             // 221 times 'r', and 20 + 1 + 221 = 242. That is over the limit for a root, and
             // checkAll stops at a refused root, so no other finding may follow.
             return writeCleanRoot(t, std::string(242 - t.path().size() - 1, 'r'));
         },
         {"ERROR root-too-long ROOT"}},
        {"root holds EE",
         [](TempLogRoot& t) { return writeCleanRoot(t, "logEEroot"); },
         {"ERROR root-holds-ee ROOT", "ERROR top-index-names-nothing ROOT/file_tree.txt",
          "NOTE ee-line-in-top-index ROOT/file_tree.txt", "NOTE ee-folder ROOT/A",
          "NOTE ee-folder ROOT/R"}},
        {"root holds a type name",
         [](TempLogRoot& t) { return writeCleanRoot(t, "BRLog_DAK_store"); },
         {"WARNING root-holds-type-name ROOT"}},
        {"root is a link",
         [](TempLogRoot& t) {
             // The indexes spell the root through the link although the files are written under
             // "real". The check is given the link's path, and indexes spelling it "real" would
             // bring a root-spelling error on top of the note.
             writeCleanRoot(t, "real", t.at("link"));
             return t.addLink("link", t.at("real"));
         },
         {"NOTE root-is-link ROOT"}},
        {"top index missing",
         cleanRootThen({removeEntry("file_tree.txt")}),
         {"ERROR top-index-missing ROOT/file_tree.txt", "NOTE unnamed-folder ROOT/A",
          "NOTE unnamed-folder ROOT/R"}},
        {"top index not a regular file",
         cleanRootThen({removeEntry("file_tree.txt"), addFifo("file_tree.txt")}),
         {"ERROR top-index-not-regular ROOT/file_tree.txt",
          "WARNING special-file ROOT/file_tree.txt", "NOTE unnamed-folder ROOT/A",
          "NOTE unnamed-folder ROOT/R"}},
        {"top index with CR LF",
         cleanRootThen({rewriteBytes(
                 "file_tree.txt",
                 [](const std::string& root) { return root + "/A\r\n" + root + "/R\r\n"; })}),
         {"ERROR crlf-line-ends ROOT/file_tree.txt",
          "ERROR top-line-not-folder-path ROOT/file_tree.txt",
          "ERROR running-folder-missing \nROOT/R", "NOTE unnamed-folder ROOT/R"}},
        {"top index with LF",
         cleanRootThen({rewriteBytes(
                 "file_tree.txt",
                 [](const std::string& root) { return root + "/A\n" + root + "/R\n"; })}),
         {"ERROR lf-line-ends ROOT/file_tree.txt", "ERROR root-spelling ROOT",
          "ERROR running-folder-missing ROOT/A\nROOT/R\n", "NOTE unnamed-folder ROOT/A",
          "NOTE unnamed-folder ROOT/R"}},
        {"top index line too long or with NUL",
         cleanRootThen({rewriteBytes("file_tree.txt",
                                     [](const std::string& root) {
                                         // Two lines here are invalid, one by its 300 characters
                                         // where 255 is the limit and one by its NUL byte, yet
                                         // they share one finding that carries the count. The
                                         // explicit length 4 (slash, NUL, B, CR) is needed because
                                         // the literal alone would end at the NUL. A and R are
                                         // still read from the lines between.
                                         return root + "/" + std::string(300, 'x') + "\r" + root +
                                                "/A\r" + root + std::string("/\0B\r", 4) + root +
                                                "/R\r";
                                     })}),
         {"ERROR invalid-line ROOT/file_tree.txt"}},
        {"unterminated short last line",
         cleanRootThen({addFile("RR/BRLog_PS_0003.dmp", kM),
                        rewriteIndex("RR/file_tree.txt", {"ROOT/RR/BRLog_PS_0003.dmp.dmp"}),
                        rewriteIndex("file_tree.txt", {"ROOT/RR", "ROOT/A", "ROOT/R"}, false)}),
         {"ERROR last-line-dropped ROOT/file_tree.txt", "NOTE unnamed-folder ROOT/R"}},
        {"top index names nothing",
         cleanRootThen(
                 {rewriteBytes("file_tree.txt", [](const std::string&) { return std::string(); })}),
         {"ERROR top-index-names-nothing ROOT/file_tree.txt", "NOTE unnamed-folder ROOT/A",
          "NOTE unnamed-folder ROOT/R"}},
        {"EE line in the top index",
         cleanRootThen({rewriteIndex("file_tree.txt", {"ROOT/A", "ROOT/X_EE_1", "ROOT/R"})}),
         {"NOTE ee-line-in-top-index ROOT/file_tree.txt"}},
        {"root spelt otherwise than the index",
         [](TempLogRoot& t) { return writeCleanRoot(t) + "/"; },
         {"ERROR root-spelling ROOT", "NOTE unnamed-folder ROOT/A", "NOTE unnamed-folder ROOT/R"}},
        {"top index line not a folder path",
         cleanRootThen({rewriteIndex("file_tree.txt", {"ROOT/A/../A", "ROOT/A", "ROOT/R"})}),
         {"ERROR top-line-not-folder-path ROOT/file_tree.txt"}},
        {"named folder missing",
         cleanRootThen({rewriteIndex("file_tree.txt", {"ROOT/A", "ROOT/Z", "ROOT/R"})}),
         {"NOTE named-folder-missing ROOT/Z"}},
        {"running folder missing",
         cleanRootThen({rewriteIndex("file_tree.txt", {"ROOT/A", "ROOT/R", "ROOT/Z"})}),
         {"ERROR running-folder-missing ROOT/Z"}},
        {"folder index missing",
         cleanRootThen({removeEntry("A/file_tree.txt")}),
         {"WARNING folder-index-missing ROOT/A/file_tree.txt"}},
        {"folder index not a regular file",
         cleanRootThen({removeEntry("A/file_tree.txt"),
                        [](TempLogRoot& t, const std::string&) {
                            // The link leads to a sound index within the same root and is still
                            // not followed. The walk reports the link and the index check reports
                            // the index as unreadable; with no entries to compare, A's files are
                            // not called unlisted.
                            t.addLink("A/file_tree.txt", t.at("R/file_tree.txt"));
                        }}),
         {"WARNING link-beneath-root ROOT/A/file_tree.txt",
          "WARNING folder-index-unreadable ROOT/A/file_tree.txt"}},
        {"folder index with CR LF",
         cleanRootThen({rewriteBytes("A/file_tree.txt",
                                     [](const std::string& root) {
                                         // Lines end at the CR, so the LF is left at the start of
                                         // the next line. The first entry is read as meant, but
                                         // the second becomes "\n" plus its path, which no longer
                                         // begins with the root: it counts as outside, and the L1
                                         // file as unlisted.
                                         return root + "/A/BRLog_PS_0001.dmp.dmp\r\n" + root +
                                                "/A/BRLog_L1_0001.dmp.dmp\r\n";
                                     })}),
         {"ERROR crlf-line-ends ROOT/A/file_tree.txt",
          "ERROR entry-outside-root ROOT/A/file_tree.txt", "WARNING unlisted-files ROOT/A"}},
        {"folder index with LF",
         cleanRootThen({rewriteBytes("A/file_tree.txt",
                                     [](const std::string& root) {
                                         // Without a CR the whole file is one line holding both
                                         // paths and both LFs. That line names no file on disk,
                                         // hence the missing entry, and both of A's files are left
                                         // unlisted.
                                         return root + "/A/BRLog_PS_0001.dmp.dmp\n" + root +
                                                "/A/BRLog_L1_0001.dmp.dmp\n";
                                     })}),
         {"ERROR lf-line-ends ROOT/A/file_tree.txt", "WARNING unlisted-files ROOT/A",
          "NOTE entry-file-missing ROOT/A/file_tree.txt"}},
        {"folder index line too long or with NUL",
         cleanRootThen({rewriteBytes("A/file_tree.txt",
                                     [](const std::string& root) {
                                         // As in the top index, one line is too long and one holds
                                         // a NUL. The length 13 is 3 for "/A/", 1 for the NUL, 8
                                         // for ".dmp.dmp" and 1 for the CR. Both real files stay
                                         // listed by the good lines around them, so nothing else
                                         // is reported.
                                         return root + "/A/BRLog_PS_0001.dmp.dmp\r" + root + "/A/" +
                                                std::string(300, 'x') + ".dmp.dmp\r" + root +
                                                std::string("/A/\0.dmp.dmp\r", 13) + root +
                                                "/A/BRLog_L1_0001.dmp.dmp\r";
                                     })}),
         {"ERROR invalid-line ROOT/A/file_tree.txt"}},
        {"folder index line without marker",
         cleanRootThen({addFile("A/BRLog_DAK_0001.dmp", kM),
                        rewriteIndex("A/file_tree.txt",
                                     {kEntryPs, kEntryL1, "ROOT/A/BRLog_DAK_0001.dmp"})}),
         {"WARNING entry-without-marker ROOT/A/file_tree.txt", "WARNING unlisted-files ROOT/A"}},
        {"listed file missing",
         cleanRootThen({removeEntry("A/BRLog_L1_0001.dmp")}),
         {"NOTE entry-file-missing ROOT/A/file_tree.txt"}},
        {"unlisted file in the running folder",
         cleanRootThen({addFile("R/BRLog_PS_0001.dmp", 3 * kM)}),
         {"WARNING unlisted-files ROOT/R"}},
        {"file of no known type",
         cleanRootThen(
                 {addFile("A/trace_1.dmp", kM),
                  rewriteIndex("A/file_tree.txt", {kEntryPs, kEntryL1, "ROOT/A/trace_1.dmp.dmp"})}),
         {"WARNING unknown-log-type ROOT/A/file_tree.txt"}},
        // A file is known by its identity, whatever name or folder the index gives it.
        {"file listed under another of its names",
         cleanRootThen({addHardLink("A/BRLog_PS_0001_alias.dmp", "A/BRLog_PS_0001.dmp")}),
         {}},
        {"entry naming a file of another folder",
         cleanRootThen({addHardLink("A/copy.dmp", "R/BRLog_PS_0002.tmp"),
                        rewriteIndex("A/file_tree.txt",
                                     {kEntryPs, kEntryL1, "ROOT/R/BRLog_PS_0002.tmp"})}),
         {}},
        {"entry outside the root",
         cleanRootThen({rewriteIndex("A/file_tree.txt",
                                     {kEntryPs, kEntryL1, "/var/BRLog_PS_0009.dmp.dmp"})}),
         {"ERROR entry-outside-root ROOT/A/file_tree.txt"}},
        {"EE folder line that cannot be rewritten",
         cleanRootThen({addFile("A_EE_1/BRLog_PS_0001.dmp", kM),
                        rewriteIndex("A_EE_1/file_tree.txt", {kEntryPs, "BRLog_PS_9.tmp"})}),
         {"WARNING ee-line-not-rewritable ROOT/A_EE_1/file_tree.txt",
          "NOTE ee-folder ROOT/A_EE_1"}},
        {"folder path too long for its index",
         cleanRootThen({[](TempLogRoot& t, const std::string& root) {
             // The folder's path comes to 242 characters: the root, a slash and 241 less the
             // root's length in 'f'. The name's length thus varies with the temp path, which is
             // why the expected findings hold a marker in its place.
             t.addFile(std::string(241 - root.size(), 'f') + "/x", kM);
         }}),
         {"ERROR folder-path-too-long ROOT/" + std::string(200, '?'),
          "NOTE unnamed-folder ROOT/" + std::string(200, '?')}},
        {"link beneath the root",
         cleanRootThen({addLink("A/elsewhere", "/usr")}),
         {"WARNING link-beneath-root ROOT/A/elsewhere"}},
        {"FIFO beneath the root",
         cleanRootThen({addFifo("A/pipe")}),
         {"WARNING special-file ROOT/A/pipe"}},
        {"path too long",
         cleanRootThen({addFile("U/" + std::string(200, 'd') + "/" + std::string(100, 'e'), kM)}),
         {"ERROR path-too-long ROOT/U/" + std::string(200, 'd') + "/" + std::string(100, 'e'),
          "NOTE unnamed-folder ROOT/U", "NOTE unnamed-folder ROOT/U/" + std::string(200, 'd')}},
        {"folders the index does not name, .bin files, files in the root",
         cleanRootThen({addFile("A/BRLog_PS_0003.bin", kM), addFile("old/BRLog_PS_0001.dmp", kM),
                        rewriteIndex("old/file_tree.txt", {"ROOT/old/BRLog_PS_0001.dmp.dmp"}),
                        addFile("stray.dmp", kM)}),
         {"WARNING unlisted-files ROOT/A", "NOTE bin-folder ROOT/A", "NOTE unnamed-folder ROOT/old",
          "NOTE root-files ROOT"}},
};

// A path of 200 '?' in an expected finding stands for the one long name the case made.
bool samePath(const std::string& expected, const std::string& got) {
    // Must match the run of '?' written in the table exactly, or the lookup below finds nothing
    // and the strings are compared as they are.
    const std::string marker(200, '?');
    size_t at = expected.find(marker);
    if (at == std::string::npos) return expected == got;
    // Only the parts before and after the marker are compared, and this length test keeps them
    // from overlapping in a short text. For "ERROR folder-path-too-long ROOT/" and the marker, 32
    // characters come before it and none after, so 32 is the least length that can match.
    return got.size() >= expected.size() - marker.size() &&
           got.compare(0, at, expected, 0, at) == 0 &&
           got.compare(got.size() - (expected.size() - at - marker.size()), std::string::npos,
                       expected, at + marker.size(), std::string::npos) == 0;
}

TEST(LayoutCheck, EachFindingOnItsOwnRoot) {
    std::set<std::string> seen;
    for (const Case& c : kCases) {
        TempLogRoot temp;
        const std::string root = c.build(temp);
        // Taken after the case is built and over the whole temp folder, so that a change beside
        // the root, such as to the target of a link, would show as well.
        const std::string before = test::fingerprintTree(temp.path());
        const LayoutReport report = checkLayout(root);
        const std::vector<std::string> got = shownFindings(report);
        for (const Finding& f : report.findings) {
            seen.insert(f.code);
            // Each finding is its table row's: the code's severity, the text's fixed words.
            bool known = false;
            // A finding holds its code, severity and text but not its table row, so the row is
            // looked up by code. A code without a row leaves known false and fails below.
            for (size_t k = 0; k < tools::kFindingKindCount; ++k) {
                const tools::FindingKind& kind = tools::kFindingKinds[k];
                if (f.code != kind.code) continue;
                known = true;
                EXPECT_EQ(kind.severity, f.severity) << f.code;
                const std::string text = kind.text;
                // Compares the text up to the first "%s", the part no argument can change. A row
                // without a placeholder gives npos, and then its whole text must stand at the
                // start.
                EXPECT_EQ(0u, f.text.rfind(text.substr(0, text.find("%s")), 0)) << f.text;
            }
            EXPECT_TRUE(known) << f.code;
        }
        bool same = got.size() == c.findings.size();
        // The sizes were compared first and `same` guards the loop, so the index stays within both
        // lists and the loop ends at the first difference.
        for (size_t i = 0; same && i < got.size(); ++i) same = samePath(c.findings[i], got[i]);
        EXPECT_TRUE(same) << c.name << ":\n" << tools::formatCheckText(report);
        EXPECT_EQ(before, test::fingerprintTree(temp.path())) << c.name << ": the tree changed";

        // The first expected finding is the most severe, so its first word is enough: none or NOTE
        // gives 0, ERROR gives 5, and what is left, WARNING, gives 4.
        const int expected = c.findings.empty() || c.findings[0].rfind("NOTE", 0) == 0 ? 0
                             : c.findings[0].rfind("ERROR", 0) == 0                    ? 5
                                                                                       : 4;
        EXPECT_EQ(expected, tools::exitStatusOf(report)) << c.name;
    }
    // Every row of the table is met by some case, or by the tests below that need a process
    // without rights or a mount of its own.
    seen.insert({"top-index-unreadable", "folder-unreadable", "mount-point"});
    // Looks from the table's side: a row added to kFindingKinds without a case that raises it
    // fails here. The set holds a code once however many cases meet it, so the count is 1 or 0.
    for (size_t k = 0; k < tools::kFindingKindCount; ++k) {
        EXPECT_EQ(1u, seen.count(tools::kFindingKinds[k].code)) << tools::kFindingKinds[k].code;
    }
}

TEST(LayoutCheck, FindingsCarryCountsAndSizes) {
    TempLogRoot temp;
    const std::string root = writeCleanRoot(temp);
    // R's index lists its .tmp file only, so these two are the unlisted ones: 3 M and 2 M make 50
    // tenth-M, shown in the text as "5.0 M".
    temp.addFile("R/BRLog_PS_0001.dmp", 3 * kM);
    temp.addFile("R/BRLog_L1_0001.dmp", 2 * kM);
    const LayoutReport report = checkLayout(root);
    const Finding* unlisted = findingOf(report, "unlisted-files");
    ASSERT_NE(nullptr, unlisted) << tools::formatCheckText(report);
    EXPECT_EQ(2, unlisted->count);
    EXPECT_EQ(50, unlisted->tenthM);
    EXPECT_NE(std::string::npos, unlisted->text.find("5.0 M stay out of reach")) << unlisted->text;
}

// The files a run cannot reach stay whatever the need: the figure is what a real run frees
// when it may free everything.
TEST(LayoutCheck, FreeableIsWhatARunThatMayFreeEverythingFrees) {
    // The root comes to 31 M: A 9, R 9, old 3, old_EE_1 4 and the stray file 6. The passes can
    // free 3 + 5 + 9 + 4 = 21 M of it, which leaves the 10 M expected as the floor.
    TempLogRoot temp;
    const std::string root = writeCleanRoot(temp);
    temp.addFile("old/BRLog_PS_0001.dmp", 3 * kM);
    temp.writeIndex("old/file_tree.txt", {root + "/old/BRLog_PS_0001.dmp.dmp"});
    temp.addFile("old_EE_1/BRLog_L1_0001.dmp", 4 * kM);
    // The entry spells the folder as "old", without the EE part of its name on disk. The file is
    // still expected to be freed, as the 40 tenth-M of the EE pass show.
    temp.writeIndex("old_EE_1/file_tree.txt", {root + "/old/BRLog_L1_0001.dmp.dmp"});
    // One .bin entry defers the whole of A to the pass for such folders. Its two trace files are
    // counted there too, so that pass gets 2 + 2 + 5 = 9 M and the pass for named folders gets
    // nothing.
    temp.addFile("A/BRLog_DAK_0001.bin", 5 * kM);
    // These eight come on top of the .tmp file of the clean root, which makes R 9 M. The run takes
    // five of them; the other three and the .tmp file are the 4 M that stay.
    for (int i = 0; i < 8; ++i) {
        temp.addFile("R/BRLog_PS_000" + std::to_string(i) + ".dmp", kM);
    }
    std::vector<std::string> running;
    for (int i = 0; i < 8; ++i)
        running.push_back(root + "/R/BRLog_PS_000" + std::to_string(i) + ".dmp.dmp");
    temp.writeIndex("R/file_tree.txt", running);
    temp.addFile("stray.dmp", 6 * kM);

    const std::string fingerprint = test::fingerprintTree(root);
    // Exactly the floor, so this also tests the border: 31 M is over 10, and a floor of 10 is not
    // above it, which makes the verdict reachable.
    const int recycleSize = 10;
    const LayoutReport report = checkLayout(root, &recycleSize);
    EXPECT_EQ(fingerprint, test::fingerprintTree(root)) << "the check changed the tree";
    const tools::FreeableFigure& figure = report.figure;
    EXPECT_EQ(tools::treeTenthM(root), figure.sizeTenthM);
    EXPECT_EQ(30, figure.normalTenthM);
    EXPECT_EQ(0, figure.treeTenthM) << "A holds a .bin file: deferred";
    EXPECT_EQ(50, figure.runningTenthM) << "the running folder keeps three of its eight";
    EXPECT_EQ(90, figure.binTenthM);
    EXPECT_EQ(40, figure.eeTenthM);
    EXPECT_EQ(10, figure.floorM()) << "R keeps 4 M, the root's own file 6 M";
    EXPECT_TRUE(report.reachesRecycleSize());

    test::resetEvents();
    // A recycle size of -1 is below what a root can measure, so the run never meets its goal and
    // goes through every pass, as the dry run behind the figure does.
    runRecycle(root.c_str(), -1, posixFileSystem());
    // The real run must leave exactly what the figure said would stay, so a file the dry run
    // counted but the real run keeps, or the reverse, shows here.
    EXPECT_EQ(figure.sizeTenthM - figure.freeableTenthM(), tools::treeTenthM(root));
}

TEST(LayoutCheck, RecycleSizeBelowWhatStaysIsNotReachable) {
    TempLogRoot temp;
    const std::string root = writeCleanRoot(temp);
    // A file directly in the root is freed by no pass. Of the 25 M, only A's 4 M can go, which
    // leaves 21 M, above the recycle size of 15; the size itself is also above 15, so the verdict
    // cannot be "already met".
    temp.addFile("stray.dmp", 20 * kM);
    const int recycleSize = 15;
    const LayoutReport report = checkLayout(root, &recycleSize);
    EXPECT_EQ(21, report.figure.floorM()) << "and the running folder's 1 M";
    EXPECT_FALSE(report.reachesRecycleSize());
    EXPECT_NE(std::string::npos, tools::formatCheckText(report).find("recycle size 15 M not "
                                                                     "reachable"));
}

TEST(LayoutCheck, UnreadableTopIndexAndFolder) {
    TempLogRoot temp;
    const std::string root = writeCleanRoot(temp);
    // The process without rights must still be able to enter and list the root itself, so that
    // just the index and A are closed to it.
    chmod(root.c_str(), 0755);
    chmod(temp.at("file_tree.txt").c_str(), 0);
    chmod(temp.at("A").c_str(), 0);
    // File modes do not stop a process running as root, so without dropping its rights the check
    // would read both and find nothing. The findings come back as one string, one per line.
    const std::string report = test::runUnprivileged([&] {
        std::string out;
        for (const std::string& line : shownFindings(checkLayout(root))) out += line + "\n";
        return out;
    });
    // Gives the rights back, since a user other than root could not list A or remove its files
    // while the mode is 0.
    chmod(temp.at("A").c_str(), 0755);
    EXPECT_EQ(
            "ERROR top-index-unreadable ROOT/file_tree.txt\n"
            "ERROR folder-unreadable ROOT/A\n"
            "NOTE unnamed-folder ROOT/A\n"
            "NOTE unnamed-folder ROOT/R\n",
            report);
}

TEST(LayoutCheck, MountPointBeneathTheRoot) {
    TempLogRoot temp;
    const std::string root = writeCleanRoot(temp);
    temp.addFolder("A/mnt");
    // The namespaces are changed in a child, so the test's own process keeps its view of the file
    // system and the mount goes away with the child.
    const std::string report = test::runInChild([&] {
        // Mounting needs rights: root has them and takes a mount namespace only, while another
        // user first needs a user namespace that grants them. Making "/" private before the tmpfs
        // is mounted keeps the new mount from spreading to the namespace outside. The chain stops
        // at the first step that fails, so errno is that step's.
        if (unshare(geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("bandrec", temp.at("A/mnt").c_str(), "tmpfs", 0, "size=1m") != 0) {
            return std::string("SKIP ") + strerror(errno);
        }
        std::string out;
        for (const std::string& line : shownFindings(checkLayout(root))) out += line + "\n";
        return out;
    });
    // Systems that forbid such namespaces or mounts skip the test. The prefix cannot be mistaken
    // for a finding, as those begin with a severity.
    if (report.rfind("SKIP ", 0) == 0) GTEST_SKIP() << "no private mount: " << report;
    // A mounted folder is neither measured nor listed, so it is no unnamed folder either.
    EXPECT_EQ("WARNING mount-point ROOT/A/mnt\n", report);
}

// The sample writer warns about every root whose path keeps the recycler from reading the
// sample as meant: without a warning the check finds its notes only.
TEST(LayoutCheck, SampleRootHasOnlyNotesUnlessItsWriterWarns) {
    TempLogRoot temp;
    // The test ties no outcome to a length; it only asks that the writer's warnings and the check
    // agree, on short roots and long ones alike.
    for (size_t rootLength : {150, 205, 206, 209, 210, 230}) {
        // The 5 stands for the slash, three digits and the underscore, which holds because all the
        // lengths have three digits. With a temp path of 20 and a length of 150, 125 times 'r'
        // follow: 20 + 5 + 125 = 150.
        const std::string dir = temp.at(std::to_string(rootLength) + "_" +
                                        std::string(rootLength - temp.path().size() - 5, 'r'));
        tools::SampleLayout layout;
        layout.folders = 2;
        layout.filesPerFolder = 10;
        tools::SampleReport sample;
        std::string error;
        ASSERT_TRUE(tools::writeSampleRoot(dir, layout, &sample, &error)) << error;
        ASSERT_EQ(rootLength, sample.root.size());
        const LayoutReport report = checkLayout(sample.root);
        // Demands both directions: a warned root must give a warning or an error, and a root
        // without a warning must give neither.
        EXPECT_EQ(!sample.warnings.empty(), tools::exitStatusOf(report) != 0)
                << rootLength << " characters:\n"
                << tools::formatCheckText(report);
    }
}

// The capture service's stand-in leaves the root as the recycler expects it after every step:
// the sample's own notes only, never a warning or an error.
TEST(LayoutCheck, SampleRootStaysCleanWhileTheLiveWriterWrites) {
    TempLogRoot temp;
    tools::SampleLayout layout;
    layout.folders = 3;
    layout.filesPerFolder = 10;
    tools::SampleReport sample;
    std::string error;
    ASSERT_TRUE(tools::writeSampleRoot(temp.at("log"), layout, &sample, &error)) << error;
    tools::LiveWriter writer(sample.root, sample.runningFolder, layout.fileBytes, 7);
    // The check runs at step 0, before the writer has done anything, and then after every 30 steps
    // up to 300, eleven times in all.
    for (int step = 0; step <= 300; ++step) {
        if (step % 30 == 0) {
            const LayoutReport report = checkLayout(sample.root);
            EXPECT_EQ(0, tools::exitStatusOf(report)) << "after " << step << " steps:\n"
                                                      << tools::formatCheckText(report);
            // The count is fixed, so a note brought about by the writer's steps fails the test
            // although notes leave the exit status at 0.
            EXPECT_EQ(3, report.count(Severity::kNote)) << tools::formatCheckText(report);
        }
        ASSERT_TRUE(writer.step(&error)) << error;
    }
    // Without a new folder in these steps the change of the running folder would never have been
    // checked.
    EXPECT_GT(writer.foldersStarted(), 0);
}

// The layer under the check's reads: nothing beneath the root is reached through a link.
// A recycle removes named folders whole and leaves their lines in the top index: the check run
// right after it blames no writer for them.
TEST(LayoutCheck, RightAfterARecycleTheRemovedFoldersAreNotes) {
    TempLogRoot temp;
    tools::SampleLayout layout;
    layout.folders = 5;
    tools::SampleReport sample;
    std::string error;
    ASSERT_TRUE(tools::writeSampleRoot(temp.at("log"), layout, &sample, &error)) << error;
    // Asks the run to free about 60 M: a sample of 5000 tenth-M gives 500 - 60 = 440 as the
    // recycle size.
    runRecycle(sample.root.c_str(), static_cast<int>(sample.tenthM / 10) - 60, posixFileSystem());
    const LayoutReport report = checkLayout(sample.root);
    int missing = 0;
    for (const Finding& f : report.findings) {
        if (f.code == "named-folder-missing") {
            ++missing;
            EXPECT_EQ(Severity::kNote, f.severity) << f.path;
        }
    }
    // Makes sure the loop had something to judge: if the run had removed no named folder, the
    // severity test above would never have been reached.
    EXPECT_GE(missing, 1) << tools::formatCheckText(report);
    EXPECT_EQ(0, tools::exitStatusOf(report)) << tools::formatCheckText(report);
}

// Swaps a folder or a file beneath the root for a link to an outside one of the same kind, once,
// right after the `after`-th call of the check that concerns it, whatever it called it.
class SwappingFileSystem : public FileSystemWrapper {
  public:
    // Both paths must be absolute, as they are compared with full paths and used in rename and
    // symlink. `after` counts from 1, so 1 swaps right after the first call that concerns the
    // target.
    SwappingFileSystem(std::string target, std::string outside, int after)
        : mTarget(std::move(target)), mOutside(std::move(outside)), mAfter(after) {}

    // The path is judged before the call and the swap comes after it, so the caller gets a true
    // answer that is out of date by the time it acts on it. The two status calls below keep the
    // same order.
    int openAt(int dirFd, const char* path, int flags) override {
        const bool concerns = concernsTarget(dirFd, path);
        const int rc = FileSystemWrapper::openAt(dirFd, path, flags);
        if (concerns) step();
        return rc;
    }
    int statAt(int dirFd, const char* path, struct stat* st, int flags) override {
        const bool concerns = concernsTarget(dirFd, path);
        const int rc = FileSystemWrapper::statAt(dirFd, path, st, flags);
        if (concerns) step();
        return rc;
    }
    int statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                    int flags) override {
        const bool concerns = concernsTarget(dirFd, path);
        const int rc = FileSystemWrapper::statMountAt(dirFd, path, st, mountRoot, flags);
        if (concerns) step();
        return rc;
    }
    bool swapped() const { return mSwapped; }

  private:
    // Turns a descriptor and a relative path into one full path by asking /proc what the
    // descriptor has open: a folder open at /tmp/x/root with "A" gives /tmp/x/root/A. An empty
    // path means the descriptor itself and adds no slash.
    bool concernsTarget(int dirFd, const char* path) const {
        std::string full = path;
        if (dirFd != AT_FDCWD) {
            char link[64];
            char target[PATH_MAX];
            snprintf(link, sizeof(link), "/proc/self/fd/%d", dirFd);
            // readlink does not end its result with a NUL, so the string is built from the
            // returned length.
            const ssize_t n = readlink(link, target, sizeof(target) - 1);
            if (n <= 0) return false;
            full = std::string(target, static_cast<size_t>(n)) + (path[0] ? "/" : "") + path;
        }
        // The slash in the prefix takes in what lies beneath the target but not a neighbour whose
        // name merely starts alike: for "A", it takes "A/file_tree.txt" and not "AB".
        return full == mTarget || full.rfind(mTarget + "/", 0) == 0;
    }
    void step() {
        // Once swapped, the calls are no longer counted. With mAfter at 3, the first two calls
        // return here and the third makes the swap.
        if (mSwapped || ++mCalls < mAfter) return;
        // Set before the rename, so that a swap that fails is not tried again at the next call.
        mSwapped = true;
        // The original is moved aside and not deleted, so descriptors already open on it stay good
        // and its name is free for the link.
        ASSERT_EQ(0, rename(mTarget.c_str(), (mTarget + ".away").c_str())) << mTarget;
        ASSERT_EQ(0, symlink(mOutside.c_str(), mTarget.c_str())) << mTarget;
    }

    const std::string mTarget;
    const std::string mOutside;
    const int mAfter;
    int mCalls = 0;
    bool mSwapped = false;
};

// A folder or an index swapped for a link to an outside one at any step of the check: nothing
// of the outside one reaches a finding.
TEST(LayoutCheck, SwapForALinkAtAnyStepShowsNothingOutside) {
    static const struct {
        const char* target;   // beneath the root
        const char* outside;  // beside it, full of marker lines
    } kSwaps[] = {
            {"A", "outside"},
            {"A/file_tree.txt", "outside/file_tree.txt"},
            {"file_tree.txt", "outside/top_index.txt"},
    };
    for (const auto& swap : kSwaps) {
        // Gathered over all the rounds of one target, because a late round may end before its call
        // number is reached.
        bool swappedOnce = false;
        // Each round builds a fresh root and swaps one call later than the round before. Past the
        // last call that concerns the target no swap happens, and the check just reads a clean
        // root.
        for (int after = 1; after <= 40; ++after) {
            TempLogRoot temp;
            // The root is one level down so that the outside folder lies beside it and not within
            // it.
            const std::string root = writeCleanRoot(temp, "root");
            const std::string outside = temp.at("outside");
            std::vector<std::string> secrets;
            for (int i = 0; i < 4; ++i) {
                temp.addFile("outside/SECRET-" + std::to_string(i) + ".tmp", 10);
                secrets.push_back(outside + "/SECRET-" + std::to_string(i) + ".tmp");
                // Half the marker lines name paths beneath the root. Lines naming outside paths
                // alone might be dropped as foreign, while these look like the root's own entries
                // and would show up as missing ones if the outside index were read.
                secrets.push_back(root + "/SECRET-" + std::to_string(i));
            }
            temp.writeIndex("outside/file_tree.txt", secrets);
            temp.writeIndex("outside/top_index.txt", secrets);
            SwappingFileSystem fileSystem(temp.at("root/" + std::string(swap.target)),
                                          temp.at(swap.outside), after);
            const LayoutReport report = checkLayout(root, nullptr, fileSystem);
            swappedOnce = swappedOnce || fileSystem.swapped();
            for (const Finding& f : report.findings) {
                EXPECT_EQ(std::string::npos, f.text.find("SECRET"))
                        << swap.target << " after call " << after << ": " << f.text;
                EXPECT_EQ(std::string::npos, f.path.find("SECRET"))
                        << swap.target << " after call " << after << ": " << f.path;
            }
        }
        // Without this, a wrong target path or a check that no longer reads the target would let
        // the test pass without a single swap.
        EXPECT_TRUE(swappedOnce) << swap.target << ": the check never came near it";
    }
}

TEST(CheckContext, RefusesPathsThroughLinksBeneathTheRoot) {
    TempLogRoot temp;
    temp.addFile("outside/file_tree.txt", 10);
    temp.addFile("root/A/file_tree.txt", 10);
    temp.addLink("root/L", temp.at("outside"));
    // This link leads to a file within the root, so its refusal below shows that a link is turned
    // down for being one and not for where it leads.
    temp.addLink("root/A/index", temp.at("root/A/file_tree.txt"));
    temp.addLink("rootlink", temp.at("root"));
    // The context is given the link as its root: a link at the root itself is allowed, and the
    // paths asked for must begin with that same spelling.
    tools::CheckContext context(temp.at("rootlink"), posixFileSystem());
    static const struct {
        const char* path;
        bool opens;
    } kCases[] = {
            {"rootlink/A/file_tree.txt", true},
            {"rootlink/L/file_tree.txt", false},
            {"rootlink/A/index", false},
            {"rootlink/A/../L/file_tree.txt", false},
            // Not beneath the root as given: nothing outside is read either.
            {"root/L/file_tree.txt", false},
    };
    for (const auto& c : kCases) {
        int parent;
        DeviceNumber dev;
        std::string name;
        // Stays -1 when parentOf refuses the path, so a refusal there and a failed open count
        // alike as not opened.
        int fd = -1;
        if (context.parentOf(temp.at(c.path), &parent, &dev, &name) == 0) {
            // Opens the last name relative to the parent handed out. O_NOFOLLOW makes the open
            // fail when that name is itself a link, which parentOf leaves to the caller if it
            // answers for the folder only.
            fd = openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }
        EXPECT_EQ(c.opens, fd >= 0) << c.path;
        if (fd >= 0) close(fd);
    }
    struct stat st;
    ASSERT_EQ(0, context.statusOf(temp.at("rootlink/L"), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "a status names the link, never its target";
}

}  // namespace
}  // namespace bandrec
