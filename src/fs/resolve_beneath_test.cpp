/*
 * Runs the walk and its verbs on a real temporary tree through the POSIX file system. The fixture
 * builds the tree and opens its root as the first folder of one chain, and every walk of a test
 * reuses that chain, so folders kept from one step are the starting point of the next. The first
 * test runs a table of walks and compares result, errno and name; the second feeds what
 * statBeneath answers to the open and remove verbs, then checks the tree.
 */
#include "fs/resolve_beneath.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/beneath_root.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

class ResolveBeneathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mRoot.addFile("A/B/x", 10);
        mRoot.addFile("A/file", 10);
        mRoot.addFolder("A/empty");
        mRoot.addFolder("outside/B");
        mRoot.addLink("A/link", mRoot.at("outside"));
        // A walk opens its folders from the last one in the chain, so the root has to be there
        // before the first walk.
        ASSERT_EQ(0, openRootFolder(mFileSystem, mRoot.path(), &mChain.emplace_back()));
    }

    // The walk of `relative`, below the root, under `rules`.
    Beneath walk(const std::string& relative, const WalkRules& rules = {}) {
        return walkBeneath(mFileSystem, &mChain, pathComponents(relative), rules);
    }

    // Declared before mChain, so it is destroyed after it, once the chain's folders are gone.
    test::TempLogRoot mRoot;
    FileSystem& mFileSystem = posixFileSystem();
    FolderChain mChain;
};

// The same paths walked beneath the root and as the kernel would: a link on the way is refused
// beneath the root and followed by the kernel; a file on the way is missing beneath the root and
// the kernel's ENOTDIR; a folder the caller takes for missing is missing under both.
TEST_F(ResolveBeneathTest, WalkKeepsBeneathTheRootOrGoesAsTheKernel) {
    const std::function<bool(int, const std::string&)> removedB = [](int, const std::string& name) {
        return name == "B";
    };
    // Row order matters: `missing` is asked only about folders a walk has to open. The A/file and
    // A/missing rows leave just the root and A in the chain, so B is asked about in the last two
    // rows; straight after the first row, B would be kept and found. A/link/B/y is found by the
    // kernel's walk although no y exists, as the last component is never read.
    static const struct {
        const char* path;
        bool kernel;
        bool hideB;
        Beneath::Result result;
        int error;
    } kCases[] = {
            {"A/B/x", false, false, Beneath::kFound, 0},
            {"A/B/x", true, false, Beneath::kFound, 0},
            {"A/link/B/y", false, false, Beneath::kRefused, 0},
            {"A/link/B/y", true, false, Beneath::kFound, 0},
            {"A/file/x", false, false, Beneath::kMissing, 0},
            {"A/file/x", true, false, Beneath::kFailed, ENOTDIR},
            {"A/missing/x", false, false, Beneath::kMissing, ENOENT},
            {"A/missing/x", true, false, Beneath::kFailed, ENOENT},
            {"A/B/x", false, true, Beneath::kMissing, ENOENT},
            {"A/B/x", true, true, Beneath::kMissing, ENOENT},
    };
    for (const auto& c : kCases) {
        const std::string label = std::string(c.path) + (c.kernel ? " as the kernel" : "") +
                                  (c.hideB ? ", B removed" : "");
        WalkRules rules;
        rules.asTheKernel = c.kernel;
        if (c.hideB) rules.missing = &removedB;
        const Beneath found = walk(c.path, rules);
        EXPECT_EQ(c.result, found.result) << label;
        EXPECT_EQ(c.error, found.error) << label;
        if (found.result == Beneath::kFound) {
            const std::string path = c.path;
            EXPECT_EQ(path.substr(path.rfind('/') + 1), found.name) << label;
        }
    }
}

// The verbs read what the walk ends on, and nothing outside the root.
TEST_F(ResolveBeneathTest, VerbsActOnTheWalksEnd) {
    EXPECT_EQ(Beneath::kMissing, statBeneath(mFileSystem, &mChain, {"A", "B", "y"}).result);
    Beneath file = statBeneath(mFileSystem, &mChain, {"A", "B", "x"});
    ASSERT_EQ(Beneath::kFound, file.result);
    EXPECT_TRUE(S_ISREG(file.st.st_mode));
    unique_fd folder;
    EXPECT_EQ(Beneath::kMissing, openFolderBeneath(mFileSystem, file, &folder));

    const Beneath link = statBeneath(mFileSystem, &mChain, {"A", "link"});
    ASSERT_EQ(Beneath::kFound, link.result);
    // Decided from the status already read, before anything is opened, so `folder` stays empty.
    EXPECT_EQ(Beneath::kRefused, openFolderBeneath(mFileSystem, link, &folder));
    EXPECT_FALSE(folder.ok());

    const Beneath b = statBeneath(mFileSystem, &mChain, {"A", "B"});
    ASSERT_EQ(Beneath::kFound, b.result);
    ASSERT_EQ(Beneath::kFound, openFolderBeneath(mFileSystem, b, &folder));
    struct stat opened;
    ASSERT_EQ(0, fstat(folder.get(), &opened));
    EXPECT_EQ(b.st.st_ino, opened.st_ino);

    // B still holds x, and the recorded folder status selects AT_REMOVEDIR.
    EXPECT_EQ(-ENOTEMPTY, removeBeneath(mFileSystem, b));
    EXPECT_EQ(0, removeBeneath(mFileSystem, statBeneath(mFileSystem, &mChain, {"A", "B", "x"})));
    EXPECT_EQ(0, removeBeneath(mFileSystem, statBeneath(mFileSystem, &mChain, {"A", "empty"})));
    // The status is the link's own, so the link is unlinked and its target stays.
    EXPECT_EQ(0, removeBeneath(mFileSystem, statBeneath(mFileSystem, &mChain, {"A", "link"})));
    EXPECT_FALSE(mRoot.exists("A/B/x"));
    EXPECT_FALSE(mRoot.exists("A/empty"));
    EXPECT_FALSE(mRoot.exists("A/link"));
    EXPECT_TRUE(mRoot.exists("outside/B"));
}

}  // namespace
}  // namespace bandrec
