#include "sample/sample_root.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "common/tree_size.h"
#include "fs/directory_entries.h"
#include "fs/units.h"

namespace bandrec::tools {

const char* const kTypeFileNames[10] = {
        "BRLog_PS",      "BRLog_L1",       "BRLog_DAK",      "BRLog_ASTL1", "BRLog_DMDSPMLT",
        "BRLog_MD2GMLT", "BRLog_MALMOASM", "BRLog_FDDSPMLT", "ExtBRLog_MD", "BRLog_EMD",
};

namespace {

// The library refuses a longer root: root + "/file_tree.txt" must fit kMaxPathLength.
constexpr size_t kMaxReadableRoot = kMaxIndexedFolderLength;
constexpr int64_t kFirstStamp = 1704067200;  // 2024-01-01 00:00:00 UTC

std::string failure(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + strerror(err);
}

bool writeWhole(const std::string& path, const std::string& bytes, std::string* error) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *error = failure("cannot create", path, errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            int err = errno;
            close(fd);
            *error = failure("cannot write", path, err);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        *error = failure("cannot write", path, errno);
        return false;
    }
    return true;
}

// A file of `bytes` bytes that occupies no disk blocks.
bool writeSparse(const std::string& path, int64_t bytes, std::string* error) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *error = failure("cannot create", path, errno);
        return false;
    }
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        int err = errno;
        close(fd);
        *error = failure("cannot size", path, err);
        return false;
    }
    close(fd);
    return true;
}

std::string joinWithCr(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r";
    return text;
}

// Missing (then created) or an empty folder; anything else is refused.
bool prepareDir(const std::string& dir, std::string* error) {
    if (mkdir(dir.c_str(), 0755) == 0) return true;
    if (errno != EEXIST) {
        *error = failure("cannot create", dir, errno);
        return false;
    }
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ENOTDIR ? dir + " exists and is not a folder"
                                  : failure("cannot read", dir, errno);
        return false;
    }
    DirectoryEntries entries(posixFileSystem(), unique_fd(fd));
    DirEntry entry;
    const bool empty = !entries.next(&entry);
    if (!entries.ok() || entries.failed()) {
        *error = "cannot read " + dir + ": its listing failed";
        return false;
    }
    if (!empty) {
        *error = dir + " is not empty; give a new or an empty folder";
        return false;
    }
    return true;
}

enum class FolderKind { kOrdinary, kHoldsBin, kRunning, kEE };

}  // namespace

std::string folderStampName(int64_t stamp) {
    time_t t = static_cast<time_t>(stamp);
    struct tm utc;
    gmtime_r(&t, &utc);
    char name[32];
    strftime(name, sizeof(name), "%Y_%m%d_%H%M%S", &utc);
    return name;
}

bool writeSampleRoot(const std::string& dir, const SampleLayout& layout, SampleReport* report,
                     std::string* error) {
    if (!prepareDir(dir, error)) return false;
    char absolute[PATH_MAX];
    if (realpath(dir.c_str(), absolute) == nullptr) {
        *error = failure("cannot resolve", dir, errno);
        return false;
    }
    const std::string root = absolute;
    *report = SampleReport();
    report->root = root;
    if (root.size() > kMaxReadableRoot) {
        report->warnings.push_back("the path is longer than " + std::to_string(kMaxReadableRoot) +
                                   " characters: the library refuses it");
    }
    if (root.find("EE") != std::string::npos) {
        report->warnings.push_back(
                "the path contains \"EE\": the library takes every folder "
                "for an EE folder");
    }
    if (root.find("BRLog") != std::string::npos) {
        report->warnings.push_back(
                "the path contains \"BRLog\": the library sorts files by "
                "this name in their path");
    }

    std::mt19937_64 random(layout.seed);
    // Dates from some day of 2024 on, one to seven hours apart: the oldest for the folder that
    // the index no longer names, the next for the EE folder, then the named folders.
    int64_t stamp = kFirstStamp + static_cast<int64_t>(random() % (365 * 86400));
    std::vector<std::string> stamps;
    for (int i = 0; i < layout.folders + 2; ++i) {
        stamps.push_back(folderStampName(stamp));
        stamp += 3600 + static_cast<int64_t>(random() % (6 * 3600));
    }

    struct Folder {
        std::string name;
        std::string indexedAs;  // the folder name that its index lines start with
        FolderKind kind;
    };
    std::vector<Folder> folders;
    folders.push_back({stamps[0], stamps[0], FolderKind::kOrdinary});
    folders.push_back({stamps[1] + "_EE_1", stamps[1], FolderKind::kEE});
    std::vector<std::string> topLines;
    for (int i = 0; i < layout.folders; ++i) {
        const std::string& name = stamps[static_cast<size_t>(i) + 2];
        FolderKind kind = FolderKind::kOrdinary;
        if (i == layout.folders - 1) {
            kind = FolderKind::kRunning;
        } else if (i == (layout.folders > 2 ? 1 : 0)) {
            kind = FolderKind::kHoldsBin;
        }
        folders.push_back({name, name, kind});
        topLines.push_back(root + "/" + name);
    }
    report->runningFolder = topLines.back();

    // The longest trace-file path and index line written, an EE folder's lines as they are read.
    size_t longest = 0;
    for (const Folder& folder : folders) {
        const std::string path = root + "/" + folder.name;
        if (mkdir(path.c_str(), 0755) != 0) {
            *error = failure("cannot create", path, errno);
            return false;
        }
        std::vector<std::string> lines;
        for (int i = 0; i < layout.filesPerFolder; ++i) {
            const int type = i % 10;
            const int number = i / 10 + 1;
            // The newest file of each type is still being written or still a ".bin".
            const bool newest = i + 10 >= layout.filesPerFolder;
            char base[64];
            snprintf(base, sizeof(base), "%s_%04d", kTypeFileNames[type], number);
            std::string onDisk = std::string(base) + ".dmp";
            std::string listed = onDisk + ".dmp";
            if (newest && folder.kind == FolderKind::kRunning) {
                onDisk = listed = std::string(base) + ".tmp";
            } else if (newest && folder.kind == FolderKind::kHoldsBin) {
                onDisk = std::string(base) + ".bin";
                listed = onDisk + ".bin";
            }
            int64_t bytes = layout.fileBytes * 3 / 4;
            bytes += static_cast<int64_t>(random() %
                                          static_cast<uint64_t>(layout.fileBytes / 2 + 1));
            if (!writeSparse(path + "/" + onDisk, bytes, error)) return false;
            lines.push_back(root + "/" + folder.indexedAs + "/" + listed);
            longest = std::max({longest, path.size() + 1 + onDisk.size(), lines.back().size()});
            // An EE folder's lines are read rewritten, the folder's whole path in place of the
            // part before its "_EE_": longer by the "_EE_1", and skipped when over 255 too.
            if (folder.kind == FolderKind::kEE) {
                longest = std::max(longest, path.size() + 1 + listed.size());
            }
            ++report->files;
        }
        if (!writeWhole(path + "/file_tree.txt", joinWithCr(lines), error)) return false;
        ++report->folders;
    }
    if (!writeWhole(root + "/file_tree.txt", joinWithCr(topLines), error)) return false;
    // A root that the library still accepts can be long enough for the paths beneath it not to
    // fit: those files are never measured nor removed, and those index lines are skipped.
    if (root.size() <= kMaxReadableRoot && longest > kMaxPathLength) {
        report->warnings.push_back(
                "the trace files' paths and index lines (an EE folder's as the library rewrites "
                "them) reach " +
                std::to_string(longest) + " characters, over " + std::to_string(kMaxPathLength) +
                ": the library skips them");
    }
    report->tenthM = treeTenthM(root);
    return true;
}

}  // namespace bandrec::tools
