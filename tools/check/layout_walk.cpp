#include "check/layout_walk.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "common/tree_size.h"
#include "fs/file_system.h"
#include "fs/unique_fd.h"
#include "fs/units.h"

namespace bandrec::tools {
namespace {

const char* specialKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return nullptr;
}

class Walk {
  public:
    explicit Walk(std::vector<Finding>* findings) : mFindings(findings) {}

    void folder(unique_fd fd, const std::string& path, dev_t dev) {
        std::vector<TreeFile>& files = mTree.files[path];
        UniqueDir dir = directoryStreamOf(std::move(fd));
        if (!dir) {
            unreadable(path, errno);
            return;
        }
        while (const struct dirent* entry = readdir(dir.get())) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
            const std::string child = path + "/" + entry->d_name;
            const int parent = dirfd(dir.get());
            struct stat st;
            bool mountRoot = false;
            if (posixFileSystem().statMountAt(parent, entry->d_name, &st, &mountRoot,
                                              AT_SYMLINK_NOFOLLOW) < 0) {
                continue;
            }
            if (child.size() > kMaxPathLength) {
                tooLong(child, st);
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                add(Severity::kWarning, "link-beneath-root", child,
                    "a link: measured and removed as the link itself, never followed, so what it "
                    "points to is never counted nor removed",
                    1, 0);
            } else if (S_ISDIR(st.st_mode) && isMountBeneath(st, mountRoot, dev)) {
                // The recycler stops here as it does at a link: so does the check.
                add(Severity::kWarning, "mount-point", child,
                    "another file system is mounted here: the recycler neither counts nor "
                    "removes what lies in it, nor the folder itself",
                    1, 0);
            } else if (S_ISDIR(st.st_mode)) {
                int sub = openat(parent, entry->d_name, kFolderFlags);
                if (sub < 0) {
                    unreadable(child, errno);
                    continue;
                }
                folder(unique_fd(sub), child, st.st_dev);
            } else if (const char* kind = specialKind(st.st_mode)) {
                add(Severity::kWarning, "special-file", child,
                    std::string(kind) + ": counts nothing, and is removed as a file would be", 1,
                    0);
            } else {
                files.push_back({entry->d_name, bytesToTenthM(st.st_size), st.st_dev, st.st_ino});
            }
        }
    }

    LayoutTree take() { return std::move(mTree); }

  private:
    void add(Severity severity, const char* code, const std::string& path, std::string text,
             int64_t count, int64_t tenthM) {
        mFindings->push_back({severity, code, path, std::move(text), count, tenthM});
    }

    void unreadable(const std::string& path, int err) {
        add(Severity::kError, "folder-unreadable", path,
            std::string("cannot be read (") + strerror(err) +
                    "): what it holds is neither counted nor removed",
            0, 0);
    }

    void tooLong(const std::string& path, const struct stat& st) {
        int64_t tenthM = S_ISREG(st.st_mode) ? bytesToTenthM(st.st_size) : 0;
        // The kernel takes the long path, and every folder on the way was met as a folder.
        if (S_ISDIR(st.st_mode)) tenthM = treeTenthM(path);
        add(Severity::kError, "path-too-long", path,
            "longer than 255 characters (" + std::to_string(path.size()) +
                    "): skipped by the recycler, never counted nor removed" +
                    (S_ISDIR(st.st_mode) ? ", with the " + shownM(tenthM) + " beneath it"
                                         : std::string()),
            1, tenthM);
    }

    std::vector<Finding>* mFindings;
    LayoutTree mTree;
};

}  // namespace

LayoutTree walkLayout(const std::string& root, std::vector<Finding>* findings) {
    Walk walk(findings);
    // The root itself may be a link.
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return walk.take();
    }
    walk.folder(unique_fd(fd), root, st.st_dev);
    return walk.take();
}

}  // namespace bandrec::tools
