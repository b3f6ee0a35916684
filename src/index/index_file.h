// Opening and reading an index file, shared by the top and folder index readers.
#ifndef BANDREC_INDEX_INDEX_FILE_H
#define BANDREC_INDEX_INDEX_FILE_H

#include <stddef.h>

#include <functional>
#include <string>
#include <string_view>

#include "fs/file_system.h"
#include "fs/unique_fd.h"
#include "fs/units.h"
#include "index/line_splitter.h"

namespace bandrec {

// Every index file's name: the log root's and each log folder's.
inline constexpr std::string_view kIndexFileName = "file_tree.txt";
// The longest folder path whose index path, "/" and kIndexFileName after it, fits kMaxPathLength.
inline constexpr size_t kMaxIndexedFolderLength = kMaxPathLength - 1 - kIndexFileName.size();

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

// Opens `path` for reading, only when it is a regular file: a link at its end is not followed
// and a FIFO does not block. Returns 0 with `fd` set, or -errno (-EINVAL for a file that is not
// regular) with `fd` left closed.
int openIndexFile(FileSystem& fileSystem, const char* path, unique_fd* fd);
// The same for the index file of the open folder `folderFd`, whose path `path` names it in the
// records: nothing but the folder's descriptor decides which file is read.
int openIndexFile(FileSystem& fileSystem, int folderFd, const char* path, unique_fd* fd);

// Reads the open file `fd` front to back and hands each of its lines to `onLine`, in order. A
// failed read ends the reading: the lines handed so far stand, and the line it left open is
// dropped, since its end is unknown. Returns 0, or the failed read's -errno.
int readIndexLines(FileSystem& fileSystem, int fd,
                   const std::function<void(const LineToken&)>& onLine);
// The same, each line seen in place for the duration of the call only.
int readIndexLineViews(FileSystem& fileSystem, int fd,
                       const std::function<void(const LineView&)>& onLine);

}  // namespace bandrec

#endif  // BANDREC_INDEX_INDEX_FILE_H
