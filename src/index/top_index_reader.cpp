// Reads the log root's index file into the list of tree folders.
#include "index/top_index_reader.h"

#include <errno.h>
#include <sys/types.h>

#include "index/index_file.h"
#include "platform/log.h"

namespace bandrec {

int readTopIndex(FileSystem& fileSystem, int rootFd, const char* path, PathList* folders,
                 const std::function<bool()>& stopRequested) {
    folders->clear();

    // The root's own index, whatever its path would lead to now.
    unique_fd fd;
    int rc = rootFd;
    if (rc >= 0) rc = openIndexFile(fileSystem, rootFd, path, &fd);
    if (rc < 0) {
        BANDREC_LOGE("open file: %s .error %d", path, -rc);
        return 0;
    }

    // The folder lines are all of one length, so a last line without its CR that is shorter
    // than the first folder line may still be being written and is left for the next run.
    ssize_t referenceLength = -1;
    InvalidLineReport invalid(path);
    rc = readIndexLineViews(
            fileSystem, fd.get(), path,
            [&](const LineView& line) {
                if (!line.valid) {
                    invalid.skip();
                    return;
                }
                // Lines naming EE folders are left to the walk of the log root.
                if (line.text.find("EE") != std::string_view::npos) return;
                ssize_t length = static_cast<ssize_t>(line.text.size());
                if (!line.complete && length < referenceLength) return;
                folders->emplace_back(line.text);
                if (referenceLength < 0) referenceLength = length;
            },
            stopRequested);
    fd.reset();
    invalid.finish();
    // A file read past the largest index answers as one refused at open; a reading stopped
    // ends the run, which says so. Neither keeps a line; a failed read keeps those before it.
    if (rc == -EFBIG || rc == -ECANCELED) {
        folders->clear();
        if (rc == -EFBIG) BANDREC_LOGE("open file: %s .error %d", path, -rc);
        return 0;
    }

    int count = static_cast<int>(folders->size());
    BANDREC_LOGI("Parser total folders %d from top file_tree.txt", count);
    return count;
}

}  // namespace bandrec
