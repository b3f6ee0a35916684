#include "fs/directory_entries.h"

#include "fs/units.h"
#include "platform/log.h"

namespace bandrec {

DirectoryEntries::DirectoryEntries(FileSystem& fileSystem, unique_fd dir) {
    if (fileSystem.openDirectory(std::move(dir), &mListing) < 0) {
        mListing.reset();
        return;
    }
    mFd = mListing->fd();
}

DirectoryEntries::DirectoryEntries(FileSystem& fileSystem, unique_fd dir, const std::string& path,
                                   Children children)
    : DirectoryEntries(fileSystem, std::move(dir)) {
    mPath = &path;
    mPathsBuilt = children == Children::kPaths;
}

bool DirectoryEntries::next(DirEntry* entry) {
    if (!mListing || mFailed) return false;
    int rc;
    while ((rc = mListing->next(entry)) > 0) {
        if (entry->name == "." || entry->name == "..") continue;
        // The path, "/" and the name must fit a 256-byte buffer with its NUL.
        if (mPathsBuilt && mPath->size() + entry->name.size() > kMaxPathLength - 1) {
            BANDREC_LOGE("opendir path overflow! Path: %s, dirname: %s", mPath->c_str(),
                         entry->name.data());
            continue;
        }
        mName = entry->name;
        mChildBuilt = false;
        return true;
    }
    if (rc < 0) {
        // A listing cut short is no end: what it held beyond this point goes unseen.
        mFailed = true;
        if (mPath != nullptr) BANDREC_LOGE("read folder %s failed, errno=%d", mPath->c_str(), -rc);
    }
    return false;
}

const std::string& DirectoryEntries::childPath() {
    if (!mChildBuilt) {
        mChild.reserve(kMaxPathLength);
        mChild.assign(*mPath);
        mChild += '/';
        mChild.append(mName);
        mChildBuilt = true;
    }
    return mChild;
}

}  // namespace bandrec
