/*
 * Grows an existing log root one step at a time, picking each action, file type and size from a
 * seeded generator, so the same seed and starting state repeat the same sequence. A step puts its
 * file or folder on disk before appending the index line that names it, so a reader following an
 * index does not meet a name that is still to be created. The running folder and the counters
 * change only once that line is written.
 */
#include "sample/live_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "sample/sample_root.h"

namespace bandrec::tools {
namespace {

// One new folder per this many trace files, on average.
constexpr uint64_t kFilesPerFolder = 40;

// The error number is passed in because a close() between the failing call and the message may
// change errno.
std::string failure(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + strerror(err);
}

// Appends `line` and its CR in one write, as the capture service extends an index.
bool appendLine(const std::string& index, const std::string& line, std::string* error) {
    int fd = open(index.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *error = failure("cannot open", index, errno);
        return false;
    }
    const std::string text = line + "\r";
    // errno is saved before close() can replace it. A short write sets no errno, so it is reported
    // as EIO.
    ssize_t n = write(fd, text.data(), text.size());
    int err = errno;
    close(fd);
    if (n != static_cast<ssize_t>(text.size())) {
        *error = failure("cannot append to", index, n < 0 ? err : EIO);
        return false;
    }
    return true;
}

// The reverse of folderStampName: "2024_0101_000000" gives 1704067200, read as UTC. A name that
// does not parse gets that same value. Without a slash, rfind gives npos, and adding 1 wraps to 0,
// so the whole text is taken.
int64_t stampOf(const std::string& folder) {
    struct tm utc = {};
    const std::string name = folder.substr(folder.rfind('/') + 1);
    if (strptime(name.c_str(), "%Y_%m%d_%H%M%S", &utc) == nullptr) return 1704067200;
    return static_cast<int64_t>(timegm(&utc));
}

}  // namespace

LiveWriter::LiveWriter(const std::string& root, const std::string& runningFolder, int64_t fileBytes,
                       uint64_t seed)
    : mRoot(root),
      mRunning(runningFolder),
      mFileBytes(fileBytes),
      mRandom(seed),
      mStamp(stampOf(runningFolder)) {}

bool LiveWriter::newFolder(std::string* error) {
    // Moves on by 60 to 3659 seconds. Names resolve to one second, so no two folders of this
    // writer share a name.
    mStamp += 60 + static_cast<int64_t>(mRandom() % 3600);
    const std::string folder = mRoot + "/" + folderStampName(mStamp);
    if (mkdir(folder.c_str(), 0755) != 0) {
        *error = failure("cannot create", folder, errno);
        return false;
    }
    int fd = open((folder + "/file_tree.txt").c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *error = failure("cannot create", folder + "/file_tree.txt", errno);
        return false;
    }
    close(fd);
    if (!appendLine(mRoot + "/file_tree.txt", folder, error)) return false;
    mRunning = folder;
    ++mFolders;
    return true;
}

bool LiveWriter::step(std::string* error) {
    if (mRandom() % kFilesPerFolder == 0) return newFolder(error);

    const char* type = kTypeFileNames[mRandom() % 10];
    char base[64];
    // One counter serves all the types, so the first file gets 1001 whatever its type and no
    // number is used twice.
    snprintf(base, sizeof(base), "%s_%04d", type, ++mNumber);
    const std::string file = mRunning + "/" + base + ".dmp";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *error = failure("cannot create", file, errno);
        return false;
    }
    // Sizes spread around mFileBytes: 1000 gives 750 to 1250. The added 1 includes the upper end
    // and keeps the divisor from being zero.
    const int64_t bytes =
            mFileBytes * 3 / 4 + static_cast<int64_t>(mRandom() % (mFileBytes / 2 + 1));
    // Sets the length without writing any data, so large files cost little time or space.
    int rc = ftruncate(fd, static_cast<off_t>(bytes));
    int err = errno;
    close(fd);
    if (rc != 0) {
        *error = failure("cannot size", file, err);
        return false;
    }
    if (!appendLine(mRunning + "/file_tree.txt", file + ".dmp", error)) return false;
    ++mFiles;
    return true;
}

}  // namespace bandrec::tools
