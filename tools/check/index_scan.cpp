/*
 * Reads an index file once and takes two views of the same bytes: the splitter cuts them into
 * lines for the caller's callback, while a byte loop counts line feeds and NUL bytes. Both fill
 * one IndexScan, from which addLineFindings makes findings for the counts above zero. A failed
 * open or read ends the scan early with its error kept.
 */
#include "check/index_scan.h"

#include <errno.h>
#include <string.h>

#include "index/index_file.h"

namespace bandrec::tools {

IndexScan scanIndex(FileSystem& fileSystem, int folderFd, const std::string& path,
                    const std::function<void(const LineView&)>& onLine) {
    IndexScan scan;
    unique_fd fd;
    scan.error = folderFd < 0 ? folderFd : openIndexFile(fileSystem, folderFd, path.c_str(), &fd);
    if (scan.error == -EINVAL || scan.error == -ELOOP) scan.notRegular = true;
    if (scan.error < 0) return scan;

    auto count = [&](const LineView& line) {
        ++scan.lines;
        if (!line.valid) ++scan.invalidLines;
        onLine(line);
    };
    LineSplitter splitter;
    // Lives outside the read loop, so a CR at the end of one buffer still pairs with an LF that
    // opens the next.
    bool afterCr = false;
    char buffer[kIndexBufferSize];
    for (;;) {
        ssize_t n = fileSystem.read(fd.get(), buffer, sizeof(buffer));
        if (n < 0) {
            scan.error = static_cast<int>(n);
            return scan;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            // "a\r\nb\n" gives one crLf and one bareLf; a lone CR, the index's own line end, adds
            // to neither.
            if (c == '\n') ++(afterCr ? scan.crLf : scan.bareLf);
            if (c == '\0') ++scan.nulBytes;
            afterCr = c == '\r';
        }
        splitter.feedLines(std::string_view(buffer, static_cast<size_t>(n)), count);
    }
    splitter.finishLines(count);
    return scan;
}

void addLineFindings(const std::string& path, const IndexScan& scan,
                     std::vector<Finding>* findings) {
    if (scan.crLf > 0) {
        findings->push_back(makeFinding(FindingCode::kCrlfLineEnds, path,
                                        {counted(scan.crLf, "line", "lines")}, scan.crLf));
    }
    if (scan.bareLf > 0) {
        findings->push_back(makeFinding(FindingCode::kLfLineEnds, path,
                                        {counted(scan.bareLf, "line", "lines")}, scan.bareLf));
    }
    if (scan.invalidLines > 0) {
        // NUL bytes are counted over the whole file, so they are told beside the invalid lines and
        // not per line.
        const std::string why =
                scan.nulBytes > 0 ? " (the file holds " +
                                            counted(scan.nulBytes, "NUL byte", "NUL bytes") + ")"
                                  : "";
        findings->push_back(makeFinding(FindingCode::kInvalidLine, path,
                                        {counted(scan.invalidLines, "line", "lines"), why},
                                        scan.invalidLines));
    }
}

}  // namespace bandrec::tools
