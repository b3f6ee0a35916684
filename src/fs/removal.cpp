// Removal of listed trace files and of whole trees, never outside the run's log root and never
// through a symbolic link beneath it.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "driver/bandrec_clear_log.h"
#include "fs/beneath_root.h"
#include "fs/units.h"
#include "platform/log.h"

namespace bandrec {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr useconds_t kRemovalPauseMicros = 500000;

bool isGone(int error) {
    return error == ENOENT || error == ENOTDIR;
}

int32_t tenthM(const struct stat& st) {
    return static_cast<int32_t>(bytesToTenthM(st.st_size));
}

}  // namespace

void bandrec_clear_log::pauseAfterRemoval() {
    usleep(kRemovalPauseMicros);
}

int bandrec_clear_log::openFolder(const std::string& name) {
    // The root is the caller's and may itself be a link; nothing beneath it is followed.
    int fd = mOpenFolders.empty() ? mFileSystem.openAt(AT_FDCWD, name.c_str(),
                                                       O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                  : mFileSystem.openAt(mOpenFolders.back().fd.get(), name.c_str(),
                                                       kDirectoryFlags);
    if (fd < 0) return fd;
    unique_fd folder(fd);
    struct stat st;
    int rc = mFileSystem.statAt(folder.get(), "", &st, AT_EMPTY_PATH);
    if (rc < 0) return rc;
    mOpenFolders.push_back({name, std::move(folder), st.st_dev, st.st_ino});
    return 0;
}

bool bandrec_clear_log::folderInPlace(size_t level) {
    // The root is resolved once per run: every removal stays inside the folder the run started
    // in, even if its path is renamed or pointed elsewhere meanwhile.
    if (level == 0) return true;
    // An open folder keeps its inode alive, so an entry with its device and inode numbers is that
    // very folder, never a newcomer that reuses the numbers.
    const OpenFolder& folder = mOpenFolders[level];
    struct stat st;
    int rc = mFileSystem.statAt(mOpenFolders[level - 1].fd.get(), folder.name.c_str(), &st,
                                AT_SYMLINK_NOFOLLOW);
    return rc == 0 && S_ISDIR(st.st_mode) && st.st_dev == folder.dev && st.st_ino == folder.ino;
}

bandrec_clear_log::Target bandrec_clear_log::resolveTarget(const std::string& path) {
    Target target;
    // Seen in `path`, which outlives them.
    std::vector<std::string_view> components;
    if (!isStrictlyBeneath(mLogRoot, path, &components)) {
        BANDREC_LOGE("Refuse to remove %s: outside log root", path.c_str());
        target.result = Target::kRefused;
        return target;
    }
    // The folders of the last target that lead here too, and are still where they were, are
    // kept; a folder renamed, removed or swapped for a link since is dropped with all below it
    // and resolved again. Folders of the last target that lead elsewhere are closed.
    size_t kept = 0;
    while (kept < mOpenFolders.size() && kept < components.size()) {
        const std::string_view name = kept == 0 ? std::string_view(mLogRoot) : components[kept - 1];
        if (mOpenFolders[kept].name != name || !folderInPlace(kept)) break;
        ++kept;
    }
    mOpenFolders.erase(mOpenFolders.begin() + static_cast<std::ptrdiff_t>(kept),
                       mOpenFolders.end());
    if (mOpenFolders.empty()) {
        int rc = openFolder(mLogRoot);
        if (rc < 0) {
            target.result = isGone(-rc) ? Target::kMissing : Target::kFailed;
            target.error = -rc;
            return target;
        }
    }
    for (size_t i = mOpenFolders.size() - 1; i + 1 < components.size(); ++i) {
        const std::string component(components[i]);
        int rc = openFolder(component);
        if (rc == 0) continue;
        const int error = -rc;
        if (error == ENOTDIR || error == ELOOP) {
            // A plain file in the way means there is no such target; a link means the path
            // would lead somewhere else.
            struct stat st;
            if (mFileSystem.statAt(mOpenFolders.back().fd.get(), component.c_str(), &st,
                                   AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                BANDREC_LOGE("Refuse to remove %s: outside log root", path.c_str());
                target.result = Target::kRefused;
                return target;
            }
            target.result = Target::kMissing;
            return target;
        }
        target.result = error == ENOENT ? Target::kMissing : Target::kFailed;
        target.error = error;
        return target;
    }

    const int parent = mOpenFolders.back().fd.get();
    target.name = components.back();
    int rc = mFileSystem.statAt(parent, target.name.c_str(), &target.st, AT_SYMLINK_NOFOLLOW);
    if (rc < 0) {
        target.result = isGone(-rc) ? Target::kMissing : Target::kFailed;
        target.error = -rc;
        return target;
    }
    target.parent = parent;
    target.result = Target::kFound;
    return target;
}

int bandrec_clear_log::unlinkEntry(int parentFd, const std::string& name, bool isDirectory) {
    int rc = mFileSystem.unlinkAt(parentFd, name.c_str(), isDirectory ? AT_REMOVEDIR : 0);
    if (rc < 0 && isGone(-rc)) return kAlreadyGone;
    return rc;
}

int bandrec_clear_log::removeFileAndGetSize(const char* path) {
    const std::string listed(path);
    // A listed entry keeps its four-character marker; the file on disk is usually the name
    // without it. A path too short to hold a marker can only stand for itself.
    std::vector<std::string> candidates;
    if (listed.size() >= 4) candidates.push_back(listed.substr(0, listed.size() - 4));
    candidates.push_back(listed);

    for (const std::string& candidate : candidates) {
        Target target = resolveTarget(candidate);
        if (target.result == Target::kRefused) return 0;
        if (target.result == Target::kMissing) continue;

        BANDREC_LOGD("removeFileAndGetSize Remove File:%s", candidate.c_str());
        int32_t size = 0;
        int rc = target.result == Target::kFailed ? -target.error : 0;
        if (rc == 0) {
            rc = unlinkEntry(target.parent, target.name, S_ISDIR(target.st.st_mode));
            // Only what this run removed counts; an entry someone else removed first does not.
            if (rc == 0) size = tenthM(target.st);
        }
        if (rc < 0) {
            // Nothing was freed, so nothing counts.
            BANDREC_LOGE("remove %s failed, errno=%d", candidate.c_str(), -rc);
            size = 0;
        }
        pauseAfterRemoval();
        return size;
    }
    return 0;
}

int bandrec_clear_log::findBinInFolder(const char* path) {
    int fd = mFileSystem.openAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::unique_ptr<DirectoryStream> listing;
    if (mFileSystem.openDirectory(unique_fd(fd), &listing) < 0) return -1;
    DirEntry entry;
    while (listing->next(&entry) > 0) {
        if (entry.name == "." || entry.name == "..") continue;
        if (entry.name.find(".bin") != std::string_view::npos) return 1;
    }
    return -1;
}

bool bandrec_clear_log::directoryIsEmpty(int dirFd) {
    // A listing of its own, so that the caller's listing position stays where it is.
    int fd = mFileSystem.openAt(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    std::unique_ptr<DirectoryStream> listing;
    if (mFileSystem.openDirectory(unique_fd(fd), &listing) < 0) return false;
    DirEntry entry;
    while (listing->next(&entry) > 0) {
        if (entry.name != "." && entry.name != "..") return false;
    }
    return true;
}

bool bandrec_clear_log::isFolderEmpty(const char* path) {
    int fd = mFileSystem.openAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    unique_fd dir(fd);
    return directoryIsEmpty(dir.get());
}

int bandrec_clear_log::clearFileEntry(int dirFd, const std::string& name, const struct stat* st,
                                      const std::string& path) {
    int32_t size = 0;
    int rc = 0;
    if (st != nullptr) {
        rc = unlinkEntry(dirFd, name, S_ISDIR(st->st_mode));
        // Only what this run removed counts; an entry someone else removed first does not.
        if (rc == 0) size = tenthM(*st);
    } else {
        // Its status could not be read (already logged): try the removal all the same.
        rc = unlinkEntry(dirFd, name, false);
    }
    if (rc < 0) {
        BANDREC_LOGE("remove %s failed, errno=%d", path.c_str(), -rc);
        size = 0;
    } else {
        mDeletedSize += size;
        BANDREC_LOGD("clearLogs Remove File:%s.", path.c_str());
    }
    return size;
}

int bandrec_clear_log::clearLogs(const char* path, bool checkEnough) {
    const std::string root(path);
    Target target = resolveTarget(root);
    switch (target.result) {
        case Target::kRefused:
        case Target::kMissing:
            return 0;
        case Target::kFailed:
            BANDREC_LOGE("remove %s failed, errno=%d", path, target.error);
            pauseAfterRemoval();
            return 0;
        case Target::kFound:
            break;
    }
    if (S_ISDIR(target.st.st_mode)) {
        return clearFolderEntry(target.parent, target.name, root, checkEnough, &target.st);
    }
    // A single file: no budget check on this branch, whatever checkEnough says.
    int size = clearFileEntry(target.parent, target.name, &target.st, root);
    pauseAfterRemoval();
    return size;
}

int bandrec_clear_log::clearFolderEntry(int parentFd, const std::string& name,
                                        const std::string& path, bool checkEnough,
                                        const struct stat* listed) {
    int fd = mFileSystem.openAt(parentFd, name.c_str(), kDirectoryFlags);
    if (fd >= 0) return clearDirectory(parentFd, name, unique_fd(fd), path, checkEnough);
    if (-fd == ENOENT) return 0;
    // Replaced by a link or a file since, or unreadable: removed as a single entry, which for a
    // directory with contents fails and counts nothing.
    struct stat st;
    const bool known = mFileSystem.statAt(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    int size = clearFileEntry(parentFd, name, known ? &st : listed, path);
    pauseAfterRemoval();
    return size;
}

int bandrec_clear_log::clearDirectory(int parentFd, const std::string& name, unique_fd dir,
                                      const std::string& path, bool checkEnough) {
    const int dirFd = dir.get();
    std::unique_ptr<DirectoryStream> listing;
    if (mFileSystem.openDirectory(std::move(dir), &listing) < 0) return 0;

    int sum = 0;
    DirEntry entry;
    while (listing->next(&entry) > 0) {
        if (entry.name == "." || entry.name == "..") continue;
        const std::string childName(entry.name);
        if (path.size() + childName.size() > kMaxPathLength - 1) {
            BANDREC_LOGE("opendir path overflow! Path: %s, dirname: %s", path.c_str(),
                         childName.c_str());
            continue;
        }
        const std::string child = path + "/" + childName;

        if (entry.type == DT_DIR) {
            // The nested walk always checks the budget; this level neither pauses nor checks
            // after it.
            sum += clearFolderEntry(dirFd, childName, child, true, nullptr);
            continue;
        }

        // Files, links and entries of unknown type are removed as they are, never followed.
        struct stat st;
        int rc = mFileSystem.statAt(dirFd, childName.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        if (rc < 0) BANDREC_LOGE("get the file %s status, errno=%d", child.c_str(), -rc);
        sum += clearFileEntry(dirFd, childName, rc == 0 ? &st : nullptr, child);

        if (checkEnough && checkDeleteSizeIfEnough()) {
            // A folder goes only when nothing is left in it.
            if (directoryIsEmpty(dirFd)) (void)unlinkEntry(parentFd, name, true);
            return sum;
        }
        pauseAfterRemoval();
    }
    listing.reset();
    // Still holding something (a failed removal, a newcomer) means the folder simply stays.
    (void)unlinkEntry(parentFd, name, true);
    return sum;
}

bool bandrec_clear_log::removeAllFileInFolder(const char* path, bool checkEnough) {
    (void)clearLogs(path, checkEnough);
    return checkDeleteSizeIfEnough();
}

}  // namespace bandrec
