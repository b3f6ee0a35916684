#include "common/root_spelling.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_log_root.h"

namespace bandrec::tools {
namespace {

using test::fingerprintTree;
using test::TempLogRoot;

// `path` (absolute) as a path relative to the working folder.
std::string relativeToWorkingFolder(const std::string& path) {
    char cwd[4096];
    EXPECT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    std::string relative;
    for (const char* c = cwd; *c != '\0'; ++c) {
        if (*c == '/' && c[1] != '\0') relative += "../";
    }
    return relative + path.substr(1);
}

// A log root whose top index names three folders as the capture service writes them, the last
// one running, and a link beside it that leads to it.
class RootSpellingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mRoot = mDir.at("log/bandrec");
        for (const char* name : {"2024_0128_115208", "2024_0128_194520", "2024_0129_105307"}) {
            mLines.push_back(mDir.addFolder(std::string("log/bandrec/") + name));
        }
        mDir.writeIndex("log/bandrec/file_tree.txt", mLines);
        mDir.addLink("link", mRoot);
    }

    TempLogRoot mDir;
    std::string mRoot;
    std::vector<std::string> mLines;
};

TEST_F(RootSpellingTest, OnlyTheRootAsTheIndexSpellsItMatches) {
    const struct {
        const char* name;
        std::string root;
        bool mismatched;
    } kCases[] = {
            {"as the index spells it", mRoot, false},
            {"a trailing slash", mRoot + "/", true},
            {"a doubled slash", mDir.at("log//bandrec"), true},
            {"a relative path", relativeToWorkingFolder(mRoot), true},
            {"through a link", mDir.at("link"), true},
    };
    const std::string before = fingerprintTree(mDir.path());
    for (const auto& c : kCases) {
        RootSpelling spelling = checkRootSpelling(c.root);
        EXPECT_EQ(3, spelling.acceptedLines) << c.name;
        EXPECT_EQ(!c.mismatched, spelling.namesFolderOfRoot) << c.name;
        EXPECT_EQ(c.mismatched, spelling.mismatched()) << c.name;
        EXPECT_EQ(mRoot, spelling.runningFolderParent) << c.name;
    }
    EXPECT_EQ(before, fingerprintTree(mDir.path()));
}

TEST_F(RootSpellingTest, TheMessageShowsTheFolderPartOfTheRunningFoldersLine) {
    // The running folder's line is the last one; an earlier line elsewhere does not count.
    mDir.writeIndex("log/bandrec/file_tree.txt",
                    {"/elsewhere/log/bandrec/2024_0101_000000", mLines[2]});
    RootSpelling spelling = checkRootSpelling(mRoot + "/");
    EXPECT_TRUE(spelling.mismatched());
    EXPECT_EQ("the top index names folders under " + mRoot + "; pass the root exactly so",
              rootSpellingMessage(spelling));

    // A line with no folder part gives nothing to show but the advice.
    mDir.writeIndex("log/bandrec/file_tree.txt", {"2024_0129_105307"});
    spelling = checkRootSpelling(mRoot);
    EXPECT_TRUE(spelling.mismatched());
    EXPECT_EQ("", spelling.runningFolderParent);
    EXPECT_EQ(std::string::npos, rootSpellingMessage(spelling).find("under ;"));
}

TEST_F(RootSpellingTest, AnIndexThatNamesNothingIsNoMismatch) {
    const struct {
        const char* name;
        std::vector<std::string> lines;  // empty: no index at all
        bool finalCr;
        int accepted;
        bool mismatched;
    } kCases[] = {
            {"no index", {}, true, 0, false},
            {"only EE lines", {mRoot + "/2024_0128_161950_EE_1"}, true, 0, false},
            // The reader accepts a short first line; "x" names no folder beneath the root.
            {"a bare name", {"x"}, true, 1, true},
            // Lines after the first of a CR LF index begin with an LF; the first still matches.
            {"CR LF", {mLines[0], "\n" + mLines[1], "\n"}, false, 2, false},
            {"one line of several", {"/elsewhere/a_long_folder_name_x", mLines[1]}, true, 2, false},
            {"a folder two levels down", {mLines[0] + "/sub"}, true, 1, true},
    };
    for (const auto& c : kCases) {
        if (c.lines.empty()) {
            ASSERT_EQ(0, unlink(mDir.at("log/bandrec/file_tree.txt").c_str()));
        } else {
            mDir.writeIndex("log/bandrec/file_tree.txt", c.lines, c.finalCr);
        }
        RootSpelling spelling = checkRootSpelling(mRoot);
        EXPECT_EQ(c.accepted, spelling.acceptedLines) << c.name;
        EXPECT_EQ(c.mismatched, spelling.mismatched()) << c.name;
    }
}

}  // namespace
}  // namespace bandrec::tools
