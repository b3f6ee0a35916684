// One pass over an index file: its lines as the recycler's splitter cuts them, and the line-end
// bytes that tell how its writer ended its lines.
#ifndef BANDREC_TOOLS_CHECK_INDEX_SCAN_H
#define BANDREC_TOOLS_CHECK_INDEX_SCAN_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "check/finding.h"
#include "fs/file_system.h"
#include "index/line_splitter.h"

namespace bandrec::tools {

struct IndexScan {
    int error = 0;             // -errno of a failed open or read; 0 when the file was read whole
    bool notRegular = false;   // the path is a folder, a link, a FIFO or another non-file
    int64_t lines = 0;         // lines the splitter gave, valid or not
    int64_t invalidLines = 0;  // over 255 bytes or holding a NUL byte: skipped by the readers
    int64_t crLf = 0;          // CR directly followed by LF
    int64_t bareLf = 0;        // LF not after a CR
    int64_t nulBytes = 0;
};

// Opens the index file of the open folder `folderFd`, whose path is `path`, as the recycler opens
// an index (a regular file only, no link at its end) through `fileSystem` and hands each line to
// `onLine` as the recycler's splitter cuts it. A negative `folderFd` is the -errno of a folder
// that could not be reached.
IndexScan scanIndex(FileSystem& fileSystem, int folderFd, const std::string& path,
                    const std::function<void(const LineView&)>& onLine);

// The findings every index shares: line ends of CR LF or LF, and lines the readers skip.
void addLineFindings(const std::string& path, const IndexScan& scan,
                     std::vector<Finding>* findings);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_INDEX_SCAN_H
