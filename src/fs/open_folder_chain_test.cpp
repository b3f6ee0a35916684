#include "fs/open_folder_chain.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "platform/vtlog.h"
#include "support/faulty_file_system.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using Result = OpenFolderChain::Target::Result;

decltype(stat::st_ino) inodeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

decltype(stat::st_ino) inodeOf(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

class OpenFolderChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::resetEvents();
        mRoot.addFile("A/B/x", 10);
        mRoot.addFile("A/file", 10);
        mRoot.addFolder("outside");
        mRoot.addLink("A/link", mRoot.at("outside"));
    }

    test::TempLogRoot mRoot;
    test::FaultyFileSystem mFileSystem;
    OpenFolderChain mChain{mFileSystem};
};

// Every outcome of one resolve, and what each one logs.
TEST_F(OpenFolderChainTest, ResolvesBeneathTheRootOnly) {
    static const struct {
        const char* path;  // relative to the root, or absolute when it starts with "/"
        Result result;
        bool refusalLogged;
    } kCases[] = {
            {"A/B/x", Result::kFound, false},           {"A/B", Result::kFound, false},
            {"A/B/missing", Result::kMissing, false},   {"A/file/x", Result::kMissing, false},
            {"A/missing/x", Result::kMissing, false},   {"A/link/x", Result::kRefused, true},
            {"A/../outside/x", Result::kRefused, true}, {"/tmp/x", Result::kRefused, true},
    };
    for (const auto& c : kCases) {
        test::resetEvents();
        const std::string path = c.path[0] == '/' ? std::string(c.path) : mRoot.at(c.path);
        OpenFolderChain::Target target = mChain.resolve(mRoot.path(), path);
        EXPECT_EQ(c.result, target.result) << c.path;
        const std::vector<std::string> errors = test::logTexts(VTLOG_ERROR);
        if (c.refusalLogged) {
            EXPECT_EQ(std::vector<std::string>{"Refuse to remove " + path + ": outside log root"},
                      errors)
                    << c.path;
        } else {
            EXPECT_TRUE(errors.empty()) << c.path;
        }
        if (c.result == Result::kFound) {
            const std::string parent = path.substr(0, path.rfind('/'));
            EXPECT_EQ(inodeOf(parent), inodeOf(target.parent)) << c.path;
            EXPECT_EQ(path.substr(path.rfind('/') + 1), target.name) << c.path;
            EXPECT_EQ(inodeOf(path), target.st.st_ino) << c.path;
        }
    }
    EXPECT_TRUE(mRoot.exists("A/B/x"));
}

// The folders of one target serve the next in the same folder, but a folder renamed or swapped
// for a link since is never used again: the path is resolved afresh.
TEST_F(OpenFolderChainTest, KeptFoldersAreCheckedBeforeReuse) {
    ASSERT_EQ(Result::kFound, mChain.resolve(mRoot.path(), mRoot.at("A/B/x")).result);
    const int opensBefore = mFileSystem.calls(test::FaultyFileSystem::kOpenAt);
    ASSERT_EQ(Result::kMissing, mChain.resolve(mRoot.path(), mRoot.at("A/B/y")).result);
    EXPECT_EQ(opensBefore, mFileSystem.calls(test::FaultyFileSystem::kOpenAt));

    ASSERT_EQ(0, rename(mRoot.at("A/B").c_str(), mRoot.at("A/C").c_str()));
    EXPECT_EQ(Result::kMissing, mChain.resolve(mRoot.path(), mRoot.at("A/B/x")).result);
    ASSERT_EQ(Result::kFound, mChain.resolve(mRoot.path(), mRoot.at("A/C/x")).result);

    ASSERT_EQ(0, rename(mRoot.at("A/C").c_str(), mRoot.at("outside/C").c_str()));
    mRoot.addLink("A/C", mRoot.at("outside/C"));
    test::resetEvents();
    EXPECT_EQ(Result::kRefused, mChain.resolve(mRoot.path(), mRoot.at("A/C/x")).result);
    EXPECT_EQ(1u, test::logTexts(VTLOG_ERROR).size());
    EXPECT_TRUE(mRoot.exists("outside/C/x"));
}

// A folder on the way that fails to open for another reason than being gone is a failure with
// its errno, for the caller to log.
TEST_F(OpenFolderChainTest, FailedOpenCarriesItsErrno) {
    mFileSystem.failOn(test::FaultyFileSystem::kOpenAt, "B", EACCES);
    OpenFolderChain::Target target = mChain.resolve(mRoot.path(), mRoot.at("A/B/x"));
    EXPECT_EQ(Result::kFailed, target.result);
    EXPECT_EQ(EACCES, target.error);
    EXPECT_TRUE(test::logTexts(VTLOG_ERROR).empty());
}

}  // namespace
}  // namespace bandrec
