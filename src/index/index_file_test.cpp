/*
 * Runs the path-based opener and readIndexLines() on real files in a temporary folder. One test
 * covers which files are accepted and with what error the others are refused. The other two read
 * through a ChunkedFileSystem, which cuts reads short or makes them fail, and compare the lines
 * that come out.
 */
#include "index/index_file.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/chunked_file_system.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::TempLogRoot;

TEST(IndexFile, OpensOnlyRegularFiles) {
    TempLogRoot root;
    std::string regular = root.writeBytes("regular/file_tree.txt", "a\r");
    root.addLink("link/file_tree.txt", regular);
    root.addFolder("folder/file_tree.txt");
    root.addFolder("fifo");
    ASSERT_EQ(0, mkfifo(root.at("fifo/file_tree.txt").c_str(), 0644));
    root.addFile("at limit/file_tree.txt", kMaxIndexFileBytes);
    // One byte past the limit is the smallest size refused, as the check is a plain "greater
    // than".
    root.addFile("over limit/file_tree.txt", kMaxIndexFileBytes + 1);

    static const struct {
        const char* folder;
        int result;
    } kCases[] = {
            {"regular", 0},    {"missing", -ENOENT}, {"link", -ELOOP},       {"folder", -EINVAL},
            {"fifo", -EINVAL}, {"at limit", 0},      {"over limit", -EFBIG},
    };
    for (const auto& c : kCases) {
        unique_fd fd;
        std::string path = root.at(std::string(c.folder) + "/file_tree.txt");
        // A FIFO without a writer would block an ordinary open for good.
        EXPECT_EQ(c.result, openIndexFile(posixFileSystem(), path.c_str(), &fd)) << c.folder;
        // The descriptor must be set exactly when the result is 0, so a refused file leaves none
        // behind.
        EXPECT_EQ(c.result == 0, fd.ok()) << c.folder;
    }
}

std::vector<std::string> readAll(FileSystem& fileSystem, const std::string& path, int* rc) {
    unique_fd fd;
    EXPECT_EQ(0, openIndexFile(fileSystem, path.c_str(), &fd));
    std::vector<std::string> lines;
    *rc = readIndexLines(fileSystem, fd.get(), [&](const LineToken& line) {
        // The prefix carries the `complete` flag into the string, so that comparing strings
        // compares it too.
        lines.push_back((line.complete ? "" : "open:") + line.text);
    });
    return lines;
}

TEST(IndexFile, ReadSizeNeverChangesTheLines) {
    TempLogRoot root;
    std::string bytes;
    // Each CR ends the run before it: the one of round 0 ends nothing, those of rounds 1 to 19
    // open lines of 7, 14 and so on up to 133 bytes, and the last of these stays open and takes
    // the tail.
    for (int i = 0; i < 20; ++i) bytes += "\r" + std::string(static_cast<size_t>(i * 7), 'a');
    bytes += "tail";
    std::string path = root.writeBytes("file_tree.txt", bytes);

    // Starts at a value that no reading returns, so the 0 expected below must have been assigned.
    int rc = 1;
    std::vector<std::string> whole = readAll(posixFileSystem(), path, &rc);
    EXPECT_EQ(0, rc);
    ASSERT_EQ(19u, whole.size()) << "the first CR opens no line";
    EXPECT_EQ("open:" + std::string(133, 'a') + "tail", whole.back());
    for (size_t size : {1, 5, 127, 128, 129}) {
        test::ChunkedFileSystem chunked(size);
        EXPECT_EQ(whole, readAll(chunked, path, &rc)) << "reads of " << size;
        EXPECT_EQ(0, rc);
    }
}

TEST(IndexFile, ReadErrorKeepsCompleteLinesAndDropsTheOpenOne) {
    TempLogRoot root;
    std::string first(100, 'a');
    std::string cut(100, 'b');  // crosses the end of the first read
    std::string path = root.writeIndex("file_tree.txt", {first, cut, "c"});

    test::ChunkedFileSystem failing(kIndexReadSize, 1, EIO);
    int rc = 0;
    // The 128 bytes of the first read pass the 100 bytes of `first` and end inside `cut`, so `cut`
    // is open when the second read fails and must not appear, not even as an open line.
    EXPECT_EQ(std::vector<std::string>{first}, readAll(failing, path, &rc));
    EXPECT_EQ(-EIO, rc);
    EXPECT_EQ(1, failing.reads()) << "the reading ends at the first failure";
}

}  // namespace
}  // namespace bandrec
