// Opening and reading an index file, shared by the top and folder index readers.
#ifndef BANDREC_INDEX_INDEX_FILE_H
#define BANDREC_INDEX_INDEX_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>

#include "fs/file_system.h"
#include "fs/unique_fd.h"
#include "fs/units.h"
#include "index/line_splitter.h"
#include "platform/repeated_records.h"

namespace bandrec {

// The path of the index file of `folder`, exactly as given: held whole, whatever its length.
inline std::string indexFilePath(std::string_view folder) {
    std::string path(folder);
    path += '/';
    path += kIndexFileName;
    return path;
}

// Index files are read this many bytes at a time, on the stack: a read costs little per byte,
// and any thread has room for it. The lines come out the same for any size.
inline constexpr size_t kIndexBufferSize = 16 * 1024;
// A read size that ends inside a typical index line, for cutting reads short.
inline constexpr size_t kIndexReadSize = 128;

// The largest index file that is read. Real indexes are far smaller; a larger file, such as a
// sparse one of terabytes, would hold the run mutex for as long as its reading takes.
inline constexpr int64_t kMaxIndexFileBytes = 64 * 1024 * 1024;

// Opens `path` for reading, only when it is a regular file of at most kMaxIndexFileBytes: a link
// at its end is not followed and a FIFO does not block. Returns 0 with `fd` set, or -errno
// (-EINVAL for a file that is not regular, -EFBIG for one too large, which is logged here) with
// `fd` left closed.
int openIndexFile(FileSystem& fileSystem, const char* path, unique_fd* fd);
// The same for the index file of the open folder `folderFd`, whose path `path` names it in the
// records: nothing but the folder's descriptor decides which file is read.
int openIndexFile(FileSystem& fileSystem, int folderFd, const char* path, unique_fd* fd);

// How many invalid lines of one reading get a record each.
inline constexpr int kMaxReportedInvalidLines = kMaxRepeatedRecords;

// The invalid-line records of one reading of an index file: one for each of the first
// kMaxReportedInvalidLines lines skipped, then one at the end for all the others, so that a
// file of nothing but invalid lines cannot flood the log.
class InvalidLineReport {
  public:
    // `indexPath` must outlive the report.
    explicit InvalidLineReport(const char* indexPath) : mIndexPath(indexPath) {}

    // Reports one line of the reading skipped as invalid.
    void skip();
    // Ends the reading's reports: logs how many skipped lines had no record of their own, if any.
    void finish() const;

  private:
    const char* mIndexPath;
    RepeatedRecords mSkipped;  // lines skipped so far
};

// Reads the open index file `fd`, whose path `path` names it in the records, front to back and
// hands each of its lines to `onLine`, in order. A failed read ends the reading: the lines
// handed so far stand, and the line it left open is dropped, since its end is unknown. Returns
// 0, or the failed read's -errno.
//
// Whatever the file has become since it was opened (grown, or one whose reads never end), at
// most kMaxIndexFileBytes of it are taken: a file that gives more is logged as too large, with
// the bytes read, and answers -EFBIG; its reader then answers as for a file refused at open,
// dropping the lines handed so far. `stopRequested`, when set, is asked before every read; true
// ends the reading with -ECANCELED. A read that never returns is beyond the reader's reach.
int readIndexLines(FileSystem& fileSystem, int fd, const char* path,
                   const std::function<void(const LineToken&)>& onLine,
                   const std::function<bool()>& stopRequested = nullptr);
// The same, each line seen in place for the duration of the call only.
int readIndexLineViews(FileSystem& fileSystem, int fd, const char* path,
                       const std::function<void(const LineView&)>& onLine,
                       const std::function<bool()>& stopRequested = nullptr);

}  // namespace bandrec

#endif  // BANDREC_INDEX_INDEX_FILE_H
