#include "index/index_file.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/chunked_file_system.h"
#include "support/platform_recorder.h"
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
    *rc = readIndexLines(fileSystem, fd.get(), path.c_str(), [&](const LineToken& line) {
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

// A file whose reads never reach its end, as a FUSE server may answer: every read fills its
// buffer with three-byte lines.
class EndlessFileSystem : public FileSystemWrapper {
  public:
    ssize_t read(int, void* buffer, size_t count) override {
        char* bytes = static_cast<char*>(buffer);
        for (size_t i = 0; i < count; ++i) bytes[i] = (mRead + i) % 4 == 3 ? '\r' : 'a';
        mRead += static_cast<int64_t>(count);
        return static_cast<ssize_t>(count);
    }
    int64_t bytesRead() const { return mRead; }

  private:
    int64_t mRead = 0;
};

// Whatever a file gives, a reading takes at most the largest index, and one byte more to tell
// that the file goes on: it then answers as too large, with a record of the bytes read. The
// caller's stop, asked before every read, ends it earlier.
TEST(IndexFile, ReadingEndsPastTheLargestIndexOrAtTheStop) {
    static const struct {
        const char* name;
        int64_t stopAt;  // the stop is set once this much has been read; -1 for never
        int rc;
        int64_t read;  // bytes read, at most
    } kCases[] = {
            {"never ends", -1, -EFBIG, kMaxIndexFileBytes + 1},
            {"stopped at 4 MiB", 4 << 20, -ECANCELED, (4 << 20) + kIndexBufferSize},
    };
    TempLogRoot root;
    const std::string path = root.writeBytes("file_tree.txt", "a\r");
    for (const auto& c : kCases) {
        EndlessFileSystem endless;
        unique_fd fd;
        ASSERT_EQ(0, openIndexFile(endless, path.c_str(), &fd)) << c.name;
        int64_t lines = 0;
        test::resetEvents();

        const int rc = readIndexLineViews(
                endless, fd.get(), path.c_str(), [&](const LineView&) { ++lines; },
                [&] { return c.stopAt >= 0 && endless.bytesRead() >= c.stopAt; });

        EXPECT_EQ(c.rc, rc) << c.name;
        EXPECT_LE(endless.bytesRead(), c.read) << c.name;
        EXPECT_EQ(endless.bytesRead() / 4, lines) << c.name << ": the lines of what was read";
        if (c.rc == -EFBIG) {
            EXPECT_EQ(c.read, endless.bytesRead()) << c.name;
            EXPECT_EQ((std::vector<std::string>{"E BANDREC_CLEAR_LOG: Index file " + path +
                                                " too large: 67108865 bytes"}),
                      test::describedEvents())
                    << c.name;
        } else {
            EXPECT_TRUE(test::events().empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace bandrec
