#include "check/layout_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/tenth_m.h"
#include "common/tree_size.h"
#include "fs/directory_entries.h"
#include "fs/file_system.h"
#include "fs/resolve_beneath.h"
#include "fs/unique_fd.h"
#include "fs/units.h"

namespace bandrec::tools {
namespace {

const char* specialKind(unsigned char type) {
    switch (type) {
        case DT_FIFO:
            return "a FIFO";
        case DT_SOCK:
            return "a socket";
        case DT_CHR:
            return "a character device";
        case DT_BLK:
            return "a block device";
    }
    return nullptr;
}

unsigned char typeOf(mode_t mode) {
    return static_cast<unsigned char>(IFTODT(mode));
}

class Walk {
  public:
    Walk(CheckContext& context, WalkedFolders* folders,
         const std::function<void(const ListedFolder&)>& onFolder)
        : mContext(context),
          mFileSystem(context.fileSystem),
          mFolders(folders),
          mOnFolder(onFolder) {}

    void folder(OpenedFolder opened, const std::string& path, bool listed) {
        const DeviceNumber dev = opened.dev;
        DirectoryEntries entries(mFileSystem, std::move(opened.fd));
        if (!entries.ok()) {
            unreadable(path, errno);
            if (listed) mOnFolder({path, -1, dev, nullptr});
            return;
        }
        const bool ee = path.find("EE") != std::string::npos;
        FolderListing listing;
        DirEntry entry;
        while (entries.next(&entry)) {
            const char* name = entry.name.data();
            if (listed && !ee && entry.name.find(".bin") != std::string_view::npos) {
                mFolders->withBin.insert(path);
            }
            const bool fits = path.size() + 1 + entry.name.size() <= kMaxPathLength;
            const int parent = entries.fd();
            unsigned char type = entry.type;
            // An entry the listing types needs no status unless its path is too long.
            struct stat st;
            if (type == DT_UNKNOWN || !fits) {
                if (mFileSystem.statAt(parent, name, &st, AT_SYMLINK_NOFOLLOW) < 0) continue;
                type = typeOf(st.st_mode);
            }
            listing.add(entry.name, entry.ino, type);
            // A plain file's path is built only for a finding.
            if (fits && isPlainFile(type)) continue;
            const std::string child = path + "/" + name;
            if (!fits) {
                tooLong(child, st);
                continue;
            }
            if (type == DT_LNK) {
                add(makeFinding(FindingCode::kLinkBeneathRoot, child, {}, 1));
            } else if (type == DT_DIR) {
                subfolder(parent, dev, name, child);
            } else if (const char* kind = specialKind(type)) {
                add(makeFinding(FindingCode::kSpecialFile, child, {kind}, 1));
            }
        }
        // Handed on while the folder is still open, so that its entries are read from it.
        mOnFolder({path, entries.fd(), dev, &listing.entries()});
    }

  private:
    void subfolder(int parent, DeviceNumber dev, const char* name, const std::string& path) {
        OpenedFolder sub;
        bool statusFailed = false;
        const int rc = openSubfolder(mFileSystem, parent, dev, name, &sub, &statusFailed);
        // Gone since it was listed: nothing to tell.
        if (rc == -ENOENT && !statusFailed) return;
        if (rc == -EXDEV) {
            // The recycler stops here as it does at a link: so does the check.
            add(makeFinding(FindingCode::kMountPoint, path, {}, 1));
            return;
        }
        if (rc < 0 && !statusFailed) {
            // What could not be opened may still be another file system's mount point.
            struct stat st;
            bool mountRoot = false;
            if (mFileSystem.statMountAt(parent, name, &st, &mountRoot, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode) && isMountBeneath(st, mountRoot, dev)) {
                add(makeFinding(FindingCode::kMountPoint, path, {}, 1));
                return;
            }
        }
        list(path);
        if (rc < 0) {
            unreadable(path, -rc);
            mOnFolder({path, -1, dev, nullptr});
            return;
        }
        folder(std::move(sub), path, true);
    }

    void add(Finding finding) { mContext.add(std::move(finding)); }

    void unreadable(const std::string& path, int err) {
        add(makeFinding(FindingCode::kFolderUnreadable, path, {strerror(err)}));
    }

    void tooLong(const std::string& path, const struct stat& st) {
        int64_t tenthM = S_ISREG(st.st_mode) ? bytesToTenthM(st.st_size) : 0;
        // The kernel takes the long path, and every folder on the way was met as a folder.
        if (S_ISDIR(st.st_mode)) tenthM = treeTenthM(path);
        add(makeFinding(
                FindingCode::kPathTooLong, path,
                {std::to_string(path.size()),
                 S_ISDIR(st.st_mode) ? ", with the " + tenthMWithUnit(tenthM) + " beneath it"
                                     : std::string()},
                1, tenthM));
    }

    void list(const std::string& path) {
        (path.find("EE") != std::string::npos ? mFolders->ee : mFolders->normal).push_back(path);
    }

    CheckContext& mContext;
    FileSystem& mFileSystem;
    WalkedFolders* mFolders;
    const std::function<void(const ListedFolder&)>& mOnFolder;
};

}  // namespace

void FolderListing::add(std::string_view name, uint64_t ino, unsigned char type) {
    // A block holds many names: a listing costs an allocation per block, not per entry.
    constexpr size_t kBlockSize = 8192;
    if (name.size() + 1 > mLeft) {
        mBlockSize = std::max(kBlockSize, name.size() + 1);
        mBlocks.push_back(std::make_unique<char[]>(mBlockSize));
        mLeft = mBlockSize;
    }
    char* at = mBlocks.back().get() + (mBlockSize - mLeft);
    memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
    mLeft -= name.size() + 1;
    mEntries.push_back({std::string_view(at, name.size()), ino, type});
}

bool isPlainFile(unsigned char type) {
    return type != DT_DIR && type != DT_LNK && specialKind(type) == nullptr;
}

void walkLayout(CheckContext& context, WalkedFolders* folders,
                const std::function<void(const ListedFolder&)>& onFolder) {
    // A listing of its own, from the root's one descriptor.
    OpenedFolder root;
    if (context.openFolder(context.root, &root) < 0) return;
    Walk(context, folders, onFolder).folder(std::move(root), context.root, false);
}

}  // namespace bandrec::tools
