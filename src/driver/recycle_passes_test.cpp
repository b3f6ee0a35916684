#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bandrecrecycle/bandrecrecycle.h"
#include "fs/units.h"
#include "support/listed_folder.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::TempLogRoot;
using Lines = std::vector<std::string>;

const std::string kD = "D BANDREC_CLEAR_LOG: ";
const std::string kI = "I BANDREC_CLEAR_LOG: ";
const std::string kE = "E BANDREC_CLEAR_LOG: ";
// Pauses are recorded as text beside the log lines, so a test can pin their place in the order.
// 500000 microseconds is half a second.
const std::string kPause = "usleep(500000)";
const std::string kSettle = "sleep(1)";
const std::string kClean0 = kI + "Clean brlog size is 0 M";

// Writes a log folder as the capture service does: its trace files and an index naming each
// with its marker, CR-separated.
void addLogFolder(TempLogRoot& root, const std::string& folder, const Lines& files,
                  int64_t tenthMEach = 0) {
    root.addFolder(folder);
    Lines index;
    for (const std::string& file : files) {
        // Sizes are given in tenths of an M: 120 makes a 12 M file. The default 0 makes empty
        // files, whose removal never brings the run closer to its need.
        root.addFile(folder + "/" + file + ".dmp", tenthMEach * kTenthMBytes);
        // An index entry carries one suffix more than the file on disk: BRLog_PS_1.dmp is listed
        // as BRLog_PS_1.dmp.dmp, and the run is expected to remove BRLog_PS_1.dmp.
        index.push_back(root.at(folder + "/" + file + ".dmp.dmp"));
    }
    root.writeIndex(folder + "/file_tree.txt", index);
}

// Takes names relative to the root and writes them as full paths. Order matters: the last name
// becomes the running folder, as with {"T1", "RN"}, where RN is taken out of the tree list and T1
// stays in it.
void writeTopIndex(TempLogRoot& root, const Lines& folders) {
    Lines lines;
    for (const std::string& folder : folders) lines.push_back(root.at(folder));
    root.writeIndex("file_tree.txt", lines);
}

// What the folder index reader logs for a folder whose trace files are all of one type.
Lines parsedLines(int count, const std::string& typeList) {
    // The reader logs one line per list in this fixed order, including lists that stay empty, so
    // the order here must match for the stream comparison to hold.
    static const char* kLists[] = {
            "mPSArray",      "mL1Array",       "mDAKArray",      "mASTL1Array",    "mDMDSPMLTArray",
            "mMD2GMLTArray", "mMALMOASMArray", "mFDDSPMLTArray", "mLTEExtMDArray", "mEMDArray"};
    Lines lines{kI + "Parser .dmp/.bin/.tmp files array size:" + std::to_string(count) +
                " from file_tree.txt."};
    for (const char* list : kLists) {
        // The comparison is by content, since typeList is a std::string. A typeList that matches
        // no entry would give a count of 0 on every line.
        lines.push_back(kI + list + " Array size:" + std::to_string(list == typeList ? count : 0) +
                        ".");
    }
    return lines;
}

// Removal by way of the folder's index: the pause comes before the size line. walkRemoval has
// these two the other way round, so the helpers can't stand in for each other.
Lines listedRemoval(const std::string& path) {
    return {kD + "removeFileAndGetSize Remove File:" + path, kPause, kClean0};
}

// Removal while a folder is cleared whole. The logged path is followed by a dot, which tests
// matching on this text have to include.
Lines walkRemoval(const std::string& path) {
    return {kD + "clearLogs Remove File:" + path + ".", kClean0, kPause};
}

void append(Lines* to, const Lines& more) {
    to->insert(to->end(), more.begin(), more.end());
}

class RecyclePasses : public ::testing::Test {
  protected:
    // mRoot is built before SetUp runs, so the reset also drops whatever building it may have
    // recorded, along with the events of earlier tests.
    void SetUp() override { test::resetEvents(); }
    TempLogRoot mRoot;
};

// One run through every pass, every log line and pause in order.
TEST_F(RecyclePasses, CompleteEventStreamOfASmallRun) {
    const std::string r = mRoot.path();
    // RN is last and so becomes the running folder. N1 and B1 are not named here and land in the
    // normal list, while X_EE_1 goes to the EE list, which gives the passes 2, 1, 1, 1 and 1
    // folders.
    writeTopIndex(mRoot, {"T1", "RN"});
    addLogFolder(mRoot, "N1", {"BRLog_PS_1"});
    addLogFolder(mRoot, "T1", {"BRLog_L1_1"});
    addLogFolder(
            mRoot, "RN",
            {"BRLog_PS_1", "BRLog_PS_2", "BRLog_PS_3", "BRLog_PS_4", "BRLog_PS_5", "BRLog_PS_6"});
    mRoot.addFile("B1/t.bin", 0);
    mRoot.addFile("X_EE_1/BRLog_9.dmp", 0);

    recyleLogPath(r.c_str(), -1000);

    Lines expected{kD + "bandrec clearLog V4.W1442.1",
                   kI + "clearLogFolder " + r +
                           " size is 0 M. Recycle size is -1000 M, need clear size is 1000 M.",
                   kSettle,
                   kI + "Parser total folders 2 from top file_tree.txt",
                   kI + "mTreeFolderArray size 2.after deleted 1, mRunning folder " + r + "/RN",
                   kI + "Begin to clear mNormalFolderArray size: 2"};
    // B1 holds a ".bin" entry and waits for pass 4; N1 is thinned, then removed whole.
    append(&expected, parsedLines(1, "mPSArray"));
    append(&expected, listedRemoval(r + "/N1/BRLog_PS_1.dmp"));
    append(&expected, walkRemoval(r + "/N1/file_tree.txt"));
    // Clearing a folder whole ends with one more size line, after those of the single files.
    expected.push_back(kClean0);
    expected.push_back(kI + "Begin to clear mTreeFolderArray size: 1");
    append(&expected, parsedLines(1, "mL1Array"));
    append(&expected, listedRemoval(r + "/T1/BRLog_L1_1.dmp"));
    append(&expected, walkRemoval(r + "/T1/file_tree.txt"));
    expected.push_back(kClean0);
    // The running folder: average 5, then 3 entries kept; never removed whole.
    expected.push_back(kI + "Begin to clear mRunningArray size: 1");
    append(&expected, parsedLines(6, "mPSArray"));
    append(&expected, listedRemoval(r + "/RN/BRLog_PS_2.dmp"));
    append(&expected, listedRemoval(r + "/RN/BRLog_PS_3.dmp"));
    append(&expected, listedRemoval(r + "/RN/BRLog_PS_4.dmp"));
    expected.push_back(kI + "Begin to clear mNormalContainBin size: 1");
    append(&expected, walkRemoval(r + "/B1/t.bin"));
    expected.push_back(kClean0);
    expected.push_back(kI + "Begin to clear  mEEFolderArray size: 1");
    append(&expected, walkRemoval(r + "/X_EE_1/BRLog_9.dmp"));
    expected.push_back(kClean0);

    EXPECT_EQ(expected, test::describedEvents());
    // The first entry and the last two of the six survive in the running folder, together with its
    // index. The other folders are gone, and the top index stays.
    EXPECT_EQ((Lines{"RN", "RN/BRLog_PS_1.dmp", "RN/BRLog_PS_5.dmp", "RN/BRLog_PS_6.dmp",
                     "RN/file_tree.txt", "file_tree.txt"}),
              test::listTree(r));
}

TEST_F(RecyclePasses, BudgetMetInPassOneTouchesNothingLater) {
    writeTopIndex(mRoot, {"T1", "RN"});
    // A1 sorts first and holds 12 M, so removing its one file already covers the need of 1 M. The
    // run ends there, before A1 is removed whole and before A2 is reached.
    addLogFolder(mRoot, "A1", {"BRLog_PS_1"}, 120);
    addLogFolder(mRoot, "A2", {"BRLog_PS_1"}, 10);
    addLogFolder(mRoot, "T1", {"BRLog_PS_1"}, 10);
    addLogFolder(mRoot, "RN", {"BRLog_PS_1"}, 10);
    const std::string before = test::fingerprintTree(mRoot.at("A2"));

    recyleLogPath(mRoot.path().c_str(), 14);  // 15 M on disk: need 1

    Lines infos = test::logTexts(VTLOG_INFO);
    EXPECT_EQ("Clean brlog size is 12 M", infos.back());
    for (const std::string& line : infos) {
        EXPECT_EQ(std::string::npos, line.find("Begin to clear mTreeFolderArray")) << line;
    }
    EXPECT_FALSE(mRoot.exists("A1/BRLog_PS_1.dmp"));
    EXPECT_TRUE(mRoot.exists("A1/file_tree.txt")) << "enough was met before the folder went";
    EXPECT_EQ(before, test::fingerprintTree(mRoot.at("A2")));
    EXPECT_TRUE(mRoot.exists("T1/BRLog_PS_1.dmp"));
    EXPECT_TRUE(mRoot.exists("RN/BRLog_PS_1.dmp"));
}

// A running folder whose first thinning, down to the average, meets the budget ends the run
// there: no entry below the average goes, and no later pass begins.
TEST_F(RecyclePasses, RunningFolderMeetingTheBudgetAtTheAverageEndsTheRun) {
    writeTopIndex(mRoot, {"RN"});
    // Ten files of 5 M: average (4 + 10) / 2 = 7, so the first thinning removes three, 15 M.
    Lines files;
    for (int i = 1; i <= 10; ++i) files.push_back("BRLog_PS_" + std::to_string(i));
    addLogFolder(mRoot, "RN", files, 50);
    mRoot.addFile("B1/t.bin", 0);
    mRoot.addFile("X_EE_1/BRLog_9.dmp", 0);

    recyleLogPath(mRoot.path().c_str(), 35);  // 50 M on disk: need 15

    // From the running folder's pass on, the whole stream: the budget met with the third
    // removal, and nothing after its check.
    const Lines events = test::describedEvents();
    const auto pass3 =
            std::find(events.begin(), events.end(), kI + "Begin to clear mRunningArray size: 1");
    ASSERT_NE(events.end(), pass3);
    Lines expected{kI + "Begin to clear mRunningArray size: 1"};
    append(&expected, parsedLines(10, "mPSArray"));
    for (int i : {2, 3, 4}) {
        append(&expected,
               {kD + "removeFileAndGetSize Remove File:" +
                        mRoot.at("RN/BRLog_PS_" + std::to_string(i) + ".dmp"),
                kPause, kI + "Clean brlog size is " + std::to_string(5 * (i - 1)) + " M"});
    }
    EXPECT_EQ(expected, Lines(pass3, events.end()));
    EXPECT_TRUE(mRoot.exists("B1/t.bin"));
    EXPECT_TRUE(mRoot.exists("X_EE_1/BRLog_9.dmp"));
}

TEST_F(RecyclePasses, TopIndexNamingNothingEndsTheRunAfterThePause) {
    static const struct {
        const char* name;
        const char* index;  // nullptr: no index file
        Lines errors;
    } kCases[] = {
            {"empty", "", {}},
            {"only EE lines", "/x/A_EE_1\r/x/B_EE_2\r", {}},
            {"missing", nullptr, {"open file: %s .error 2"}},
    };
    for (const auto& c : kCases) {
        // SetUp runs once per test, not once per case, so the loop clears the events itself and
        // uses a new root each time.
        test::resetEvents();
        TempLogRoot root;
        addLogFolder(root, "A", {"BRLog_PS_1"}, 20);
        // Written as raw bytes, so the index holds exactly the text of the case, carriage returns
        // included.
        if (c.index != nullptr) root.writeBytes("file_tree.txt", c.index);
        const std::string before = test::fingerprintTree(root.path());

        recyleLogPath(root.path().c_str(), 0);

        Lines events = test::describedEvents();
        // Guards the reads of events[2] and events[3] below. The two events before the settle
        // sleep are the version line and the size line.
        ASSERT_GE(events.size(), 4u) << c.name;
        EXPECT_EQ(kSettle, events[2]) << c.name;
        EXPECT_EQ(kE + "Get nothing from Top tree txt. return then need check next time",
                  events.back())
                << c.name;
        if (c.index == nullptr) {
            // Error 2 is ENOENT, the code for a file that doesn't exist.
            EXPECT_EQ(kE + "open file: " + root.at("file_tree.txt") + " .error 2", events[3]);
        } else {
            EXPECT_EQ(kI + "Parser total folders 0 from top file_tree.txt", events[3]) << c.name;
        }
        EXPECT_EQ(5u, events.size()) << c.name;
        EXPECT_EQ(before, test::fingerprintTree(root.path())) << c.name;
    }
}

TEST_F(RecyclePasses, BinFoldersWaitForPassFourInTheirOrder) {
    // TB2 is named before TB1 on purpose: the tree list keeps the order of the index, while the
    // normal list is sorted.
    writeTopIndex(mRoot, {"TB2", "TB1", "RUN"});
    for (const char* folder : {"NB2", "NB1", "TB1", "TB2"}) {
        mRoot.addFile(std::string(folder) + "/" + folder + ".bin", 0);
    }
    addLogFolder(mRoot, "RUN", {"BRLog_PS_1"});

    recyleLogPath(mRoot.path().c_str(), -1000);

    Lines removed;
    bool inPass4 = false;
    for (const std::string& text : test::logTexts()) {
        if (text.rfind("Begin to clear", 0) == 0) {
            // Set anew at each pass heading, so it is true only between the heading of pass 4 and
            // that of pass 5. The size of 4 also shows that both earlier passes deferred their
            // folders.
            inPass4 = text.find("mNormalContainBin size: 4") != std::string::npos;
        }
        if (text.rfind("clearLogs Remove File:", 0) == 0) {
            EXPECT_TRUE(inPass4) << text;
            removed.push_back(text.substr(text.rfind('/') + 1));
        }
    }
    // Pass 1 defers NB1 and NB2 in sorted order, then pass 2 appends TB2 and TB1 in index order.
    // Pass 4 walks the list as it was filled. The closing dots belong to the log text.
    EXPECT_EQ((Lines{"NB1.bin.", "NB2.bin.", "TB2.bin.", "TB1.bin."}), removed);
    EXPECT_TRUE(mRoot.exists("RUN/BRLog_PS_1.dmp")) << "the running folder keeps its files";
}

// A folder whose only ".bin" entry has a path over 255 characters still waits for pass 4: the
// ".bin" test reads names only. (The size walk, which builds the path, skips that entry.)
TEST_F(RecyclePasses, LongBinEntryDefersItsFolder) {
    writeTopIndex(mRoot, {"RUN"});
    addLogFolder(mRoot, "RUN", {"BRLog_PS_1"});
    const std::string folderName(220 - mRoot.path().size() - 1, 'u');
    const std::string folder = mRoot.addFolder(folderName);
    const std::string longBin = std::string(255 - folder.size(), 'g') + ".bin";
    mRoot.addFile(folderName + "/" + longBin, 0);
    addLogFolder(mRoot, "plain", {"BRLog_PS_1"});

    recyleLogPath(mRoot.path().c_str(), -1000);

    std::string pass;
    Lines removedInPass1;
    for (const std::string& e : test::describedEvents()) {
        if (e.rfind(kI + "Begin to clear", 0) == 0) pass = e;
        if (pass == kI + "Begin to clear mNormalFolderArray size: 2" &&
            (e.rfind(kD + "clearLogs Remove File:", 0) == 0 ||
             e.find("opendir path overflow!") != std::string::npos)) {
            removedInPass1.push_back(e);
        }
    }
    EXPECT_EQ((Lines{kD + "clearLogs Remove File:" + mRoot.at("plain/file_tree.txt") + "."}),
              removedInPass1);
    const Lines events = test::describedEvents();
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(),
                                      kI + "Begin to clear mNormalContainBin size: 1"));
}

// The walk lists a subfolder before its parent; a pass takes the parent first (its list is sorted,
// a prefix first) and removes the subfolder with it, so the subfolder's own visit later in the
// pass finds nothing. Both for unnamed folders and for EE folders.
TEST_F(RecyclePasses, NestedFolderOfARemovedParentIsPassedOver) {
    static const struct {
        const char* parent;
        const char* pass;      // the pass's first line
        const char* nextPass;  // the next pass's first line; nullptr: the last pass
    } kCases[] = {
            {"P", "Begin to clear mNormalFolderArray size: 2",
             "Begin to clear mTreeFolderArray size: 0"},
            {"P_EE", "Begin to clear  mEEFolderArray size: 2", nullptr},
    };
    for (const auto& c : kCases) {
        test::resetEvents();
        TempLogRoot root;
        const std::string child = std::string(c.parent) + "/C";
        // Some folder must be named here, or the run would end before the first pass. RN serves
        // for that and stays out of the lists under test.
        writeTopIndex(root, {"RN"});
        addLogFolder(root, c.parent, {"BRLog_PS_1"});
        addLogFolder(root, child, {"BRLog_L1_1"});
        addLogFolder(root, "RN", {"BRLog_PS_1"});

        recyleLogPath(root.path().c_str(), -1000);

        EXPECT_FALSE(root.exists(c.parent)) << c.parent;
        Lines texts = test::logTexts();
        auto begin = std::find(texts.begin(), texts.end(), c.pass);
        auto next = c.nextPass == nullptr ? texts.end()
                                          : std::find(texts.begin(), texts.end(), c.nextPass);
        ASSERT_NE(texts.end(), begin) << c.parent;
        if (c.nextPass != nullptr) {
            ASSERT_NE(texts.end(), next) << c.parent;
        }
        // Ensures that next - 1 and next - 2, read below, lie after the pass's heading and inside
        // its own lines.
        ASSERT_LT(begin + 2, next) << c.parent;
        // The child's file went in the parent's walk, not by the child's own index.
        const std::string childFile = root.at(child + "/BRLog_L1_1.dmp");
        // Searches only between the two headings, so a line logged by another pass doesn't count
        // as found.
        auto logged = [&](const std::string& text) { return std::find(begin, next, text) != next; };
        EXPECT_TRUE(logged("clearLogs Remove File:" + childFile + ".")) << c.parent;
        EXPECT_FALSE(logged("removeFileAndGetSize Remove File:" + childFile)) << c.parent;
        // P/C went with P; its own visit finds nothing and only asks the budget.
        EXPECT_EQ("Clean brlog size is 0 M", *(next - 1)) << c.parent;
        // This one closes the parent's own removal, just before the child's visit.
        EXPECT_EQ("Clean brlog size is 0 M", *(next - 2)) << c.parent;
    }
}

// An EE folder is cleared in the last pass whatever it holds: its ".bin" files defer nothing,
// as no pass follows.
TEST_F(RecyclePasses, EEFolderWithBinFilesIsClearedInTheLastPass) {
    writeTopIndex(mRoot, {"RN"});
    addLogFolder(mRoot, "RN", {"BRLog_PS_1"});
    mRoot.addFile("X_EE_1/BRLog_PS_2.bin", 10 * kTenthMBytes);
    // Its index names the folder as it was before it was renamed.
    mRoot.writeIndex("X_EE_1/file_tree.txt", {mRoot.at("X/BRLog_PS_2.bin.bin")});

    recyleLogPath(mRoot.path().c_str(), -1000);

    Lines texts = test::logTexts();
    auto last = std::find(texts.begin(), texts.end(), "Begin to clear  mEEFolderArray size: 1");
    ASSERT_NE(texts.end(), last);
    const std::string removed =
            "removeFileAndGetSize Remove File:" + mRoot.at("X_EE_1/BRLog_PS_2.bin");
    EXPECT_TRUE(std::find(last, texts.end(), removed) != texts.end()) << removed;
    EXPECT_FALSE(mRoot.exists("X_EE_1"));
}

TEST_F(RecyclePasses, SubfolderOfANamedFolderIsOrdinary) {
    // Only T1 itself is named. T1/sub is not covered by that entry, so it counts as a normal
    // folder and is cleared in pass 1, before its parent's turn in pass 2.
    writeTopIndex(mRoot, {"T1", "RN"});
    addLogFolder(mRoot, "T1", {"BRLog_PS_1"});
    addLogFolder(mRoot, "T1/sub", {"BRLog_PS_2"});
    addLogFolder(mRoot, "RN", {"BRLog_PS_1"});

    recyleLogPath(mRoot.path().c_str(), -1000);

    Lines texts = test::logTexts();
    auto pass1 = std::find(texts.begin(), texts.end(), "Begin to clear mNormalFolderArray size: 1");
    auto pass2 = std::find(texts.begin(), texts.end(), "Begin to clear mTreeFolderArray size: 1");
    ASSERT_NE(texts.end(), pass1);
    ASSERT_NE(texts.end(), pass2);
    // The search stops at the heading of pass 2 and returns pass2 when nothing matches, so
    // inequality means the file went during pass 1.
    EXPECT_NE(pass2,
              std::find(pass1, pass2,
                        "removeFileAndGetSize Remove File:" + mRoot.at("T1/sub/BRLog_PS_2.dmp")));
    EXPECT_FALSE(mRoot.exists("T1"));
}

TEST_F(RecyclePasses, RootHoldingEENeverRecycles) {
    std::string root = mRoot.addFolder("logs_EE_root");
    mRoot.addFile("logs_EE_root/A/BRLog_PS_1.dmp", 30 * kTenthMBytes);
    // Index lines are full paths, so the root's own name puts the EE mark into the line for A. The
    // index then counts as naming nothing and the run ends, though 3 M lie above the limit of 0.
    mRoot.writeIndex("logs_EE_root/file_tree.txt", {root + "/A"});

    recyleLogPath(root.c_str(), 0);

    EXPECT_EQ(kE + "Get nothing from Top tree txt. return then need check next time",
              test::describedEvents().back());
    EXPECT_TRUE(mRoot.exists("logs_EE_root/A/BRLog_PS_1.dmp"));
}

// Index files are outside input: whatever they name, the run stays inside its root.
TEST_F(RecyclePasses, HostileIndexesNeverReachOutside) {
    TempLogRoot outside;
    outside.addFile("keep/BRLog_PS_1.dmp", 30 * kTenthMBytes);
    // With an index of its own, the outside folder looks like an ordinary log folder, and the
    // unchanged fingerprint covers that file too.
    outside.addFile("keep/file_tree.txt", 0);
    const std::string before = test::fingerprintTree(outside.path());
    // A top index naming an outside folder and the root's parent, padded to one length.
    const std::string o = outside.at("keep");
    std::string up = mRoot.path() + "/..";
    std::string mine = mRoot.at("RN");
    size_t width = std::max({o.size(), up.size(), mine.size()});
    // Lengthens a path by repeating the slash before its last part, for example /a/b to /a//b,
    // which still names the same place.
    auto pad = [&](std::string s) {
        while (s.size() < width) s.insert(s.find_last_of('/') + 1, "/");
        return s;
    };
    mRoot.writeIndex("file_tree.txt", {pad(o), pad(up), pad(mine)});
    // A folder index naming a file outside and one through "..".
    mRoot.addFolder("RN");
    mRoot.writeIndex("RN/file_tree.txt",
                     {o + "/BRLog_PS_1.dmp.dmp", mRoot.at("RN/../../") + "x/BRLog_L1.dmp.dmp"});
    // The entry for N/link begins with the root's path, yet it resolves to the outside folder
    // through the link, so comparing path prefixes would not be enough to refuse it.
    mRoot.addLink("N/link", o);
    mRoot.writeIndex("N/file_tree.txt", {mRoot.at("N/link/BRLog_PS_1.dmp.dmp")});

    recyleLogPath(mRoot.path().c_str(), -1000);

    EXPECT_EQ(before, test::fingerprintTree(outside.path()));
    Lines errors = test::logTexts(VTLOG_ERROR);
    // Without a single refusal the loop below would pass without checking anything.
    EXPECT_FALSE(errors.empty());
    for (const std::string& error : errors) {
        // rfind with position 0 can match only at the start, so the error has to begin with this
        // text.
        EXPECT_EQ(0u, error.rfind("Refuse to remove ", 0)) << error;
    }
}

// The refusals of one run share one count, whichever step refuses: folders that the top index
// names outside the root (pass 2) and trace files that a folder index names outside it. The
// first 100 get a record each, the rest one INFO record at the run's end; all are counted.
TEST_F(RecyclePasses, RefusalsBeyondAHundredInARunAreCounted) {
    static const struct {
        int outsideFolders;  // top-index lines naming a folder outside the root
        int outsideFiles;    // lines of T1's index naming a file outside the root
        int heldBack;
    } kCases[] = {{100, 0, 0}, {101, 0, 1}, {60, 60, 20}, {0, 2000, 1900}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.outsideFolders) + " folders, " +
                     std::to_string(c.outsideFiles) + " files");
        TempLogRoot root;
        Lines top(static_cast<size_t>(c.outsideFolders), "/a");
        top.push_back(root.at("T1"));
        top.push_back(root.at("RN"));
        root.writeIndex("file_tree.txt", top);
        root.addFolder("RN");
        root.addFolder("T1");
        Lines outside;
        for (int i = 0; i < c.outsideFiles; ++i) {
            outside.push_back("/outside/" + std::to_string(i) + "/BRLog_PS_1.dmp.dmp");
        }
        root.writeIndex("T1/file_tree.txt", outside);
        // Two M that only the running folder holds, which is never removed whole: the run goes
        // through every pass.
        root.addFile("RN/BRLog_PS_1.dmp", 20 * kTenthMBytes);
        test::resetEvents();

        const RecycleResult result = recycle(root.path().c_str(), 0);

        EXPECT_EQ(RecycleStatus::kNeedNotMet, result.status);
        EXPECT_EQ(c.outsideFolders + c.outsideFiles, result.removalsRefused);
        const Lines events = test::describedEvents();
        Lines refusals;
        for (const std::string& e : events) {
            if (e.find("Refuse ") != std::string::npos) refusals.push_back(e);
        }
        const size_t written = std::min<size_t>(100, c.outsideFolders + c.outsideFiles);
        ASSERT_EQ(written + (c.heldBack > 0 ? 1 : 0), refusals.size());
        for (size_t i = 0; i < written; ++i) {
            EXPECT_EQ(0u, refusals[i].rfind(kE + "Refuse to remove /", 0)) << refusals[i];
            EXPECT_NE(std::string::npos, refusals[i].find(": outside log root")) << refusals[i];
        }
        if (c.heldBack > 0) {
            const std::string summary =
                    kI + "Refuse " + std::to_string(c.heldBack) + " more folders outside log root";
            EXPECT_EQ(summary, refusals.back());
            EXPECT_EQ(summary, events.back()) << "the run's last record";
        }
    }
}

}  // namespace
}  // namespace bandrec
