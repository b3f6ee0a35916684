#include "check/layout_walk.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "common/tree_size.h"
#include "fs/directory_entries.h"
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
    Walk(FileSystem& fileSystem, std::vector<Finding>* findings, WalkedFolders* folders)
        : mFileSystem(fileSystem), mFindings(findings), mFolders(folders) {}

    void folder(unique_fd fd, const std::string& path, DeviceNumber dev, bool listed) {
        DirectoryEntries entries(mFileSystem, std::move(fd));
        if (!entries.ok()) {
            unreadable(path, errno);
            return;
        }
        const bool ee = path.find("EE") != std::string::npos;
        DirEntry entry;
        while (entries.next(&entry)) {
            const char* name = entry.name.data();
            if (listed && !ee && entry.name.find(".bin") != std::string_view::npos) {
                mFolders->withBin.insert(path);
            }
            const std::string child = path + "/" + name;
            const int parent = entries.fd();
            // A file the listing types as regular needs no status unless its path is too long:
            // what a finding tells of one is its size.
            if (entry.type == DT_REG && child.size() <= kMaxPathLength) continue;
            struct stat st;
            bool mountRoot = false;
            if (mFileSystem.statMountAt(parent, name, &st, &mountRoot, AT_SYMLINK_NOFOLLOW) < 0) {
                continue;
            }
            if (child.size() > kMaxPathLength) {
                tooLong(child, st);
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                add(makeFinding(FindingCode::kLinkBeneathRoot, child, {}, 1));
            } else if (S_ISDIR(st.st_mode) && isMountBeneath(st, mountRoot, dev)) {
                // The recycler stops here as it does at a link: so does the check.
                add(makeFinding(FindingCode::kMountPoint, child, {}, 1));
            } else if (S_ISDIR(st.st_mode)) {
                list(child);
                int sub = mFileSystem.openAt(parent, name, kFolderFlags);
                if (sub < 0) {
                    unreadable(child, -sub);
                    continue;
                }
                folder(unique_fd(sub), child, deviceOf(st), true);
            } else if (const char* kind = specialKind(st.st_mode)) {
                add(makeFinding(FindingCode::kSpecialFile, child, {kind}, 1));
            }
        }
    }

  private:
    void add(Finding finding) { mFindings->push_back(std::move(finding)); }

    void unreadable(const std::string& path, int err) {
        add(makeFinding(FindingCode::kFolderUnreadable, path, {strerror(err)}));
    }

    void tooLong(const std::string& path, const struct stat& st) {
        int64_t tenthM = S_ISREG(st.st_mode) ? bytesToTenthM(st.st_size) : 0;
        // The kernel takes the long path, and every folder on the way was met as a folder.
        if (S_ISDIR(st.st_mode)) tenthM = treeTenthM(path);
        add(makeFinding(FindingCode::kPathTooLong, path,
                        {std::to_string(path.size()),
                         S_ISDIR(st.st_mode) ? ", with the " + shownM(tenthM) + " beneath it"
                                             : std::string()},
                        1, tenthM));
    }

    void list(const std::string& path) {
        (path.find("EE") != std::string::npos ? mFolders->ee : mFolders->normal).push_back(path);
    }

    FileSystem& mFileSystem;
    std::vector<Finding>* mFindings;
    WalkedFolders* mFolders;
};

}  // namespace

void walkLayout(NoLinkFileSystem& fileSystem, const std::string& root,
                std::vector<Finding>* findings, WalkedFolders* folders) {
    Walk walk(fileSystem, findings, folders);
    if (fileSystem.rootFd() < 0) return;
    // A listing of its own, from the root's one descriptor.
    int fd = fileSystem.openAt(fileSystem.rootFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    walk.folder(unique_fd(fd), root, deviceOf(st), false);
}

std::vector<TreeFile> listFolderFiles(NoLinkFileSystem& fileSystem, const std::string& folder) {
    std::vector<TreeFile> files;
    const int fd = fileSystem.openAt(AT_FDCWD, folder.c_str(), kFolderFlags);
    if (fd < 0) return files;
    UniqueDir dir = directoryStreamOf(unique_fd(fd));
    if (!dir) return files;
    const int dirFd = dirfd(dir.get());
    while (const struct dirent* entry = readdir(dir.get())) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (folder.size() + 1 + strlen(entry->d_name) > kMaxPathLength) continue;
        struct stat st;
        if (fileSystem.statAt(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) < 0) continue;
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || specialKind(st.st_mode) != nullptr) {
            continue;
        }
        files.push_back({entry->d_name, bytesToTenthM(st.st_size), deviceOf(st), inodeOf(st)});
    }
    return files;
}

}  // namespace bandrec::tools
