#include "fs/open_folder_chain.h"

#include <errno.h>

#include <string_view>

#include "fs/beneath_root.h"
#include "platform/log.h"

namespace bandrec {

int OpenFolderChain::openRoot(const std::string& root) {
    if (mRootTried && mRootPath == root) return mRootError;
    mOpenFolders.clear();
    mRootPath = root;
    mRootTried = true;
    OpenedFolder folder;
    mRootError = openRootFolder(mFileSystem, root, &folder);
    if (mRootError == 0) mOpenFolders.push_back(std::move(folder));
    return mRootError;
}

void OpenFolderChain::refuse(const std::string& path) {
    if (mRefusals.admit()) BANDREC_LOGE("Refuse to remove %s: outside log root", path.c_str());
}

void OpenFolderChain::reportRefusals() {
    if (mRefusals.heldBack() == 0 || mRefusalsReported) return;
    mRefusalsReported = true;
    BANDREC_LOGI("Refuse %d more folders outside log root", mRefusals.heldBack());
}

OpenFolderChain::Target::Result OpenFolderChain::told(const std::string& path,
                                                      Target::Result result) {
    if (result == Target::kRefused) refuse(path);
    return result;
}

OpenFolderChain::Target OpenFolderChain::walk(const std::string& root, const std::string& path) {
    Target target;
    // Seen in `path`, which outlives them.
    std::vector<std::string_view> components;
    if (!isStrictlyBeneath(root, path, &components)) {
        target.result = Target::kRefused;
        return target;
    }
    if (int rc = openRoot(root); rc < 0) {
        target.result = isGone(-rc) ? Target::kMissing : Target::kFailed;
        target.error = -rc;
        return target;
    }
    return statBeneath(mFileSystem, &mOpenFolders, components);
}

OpenFolderChain::Target OpenFolderChain::resolve(const std::string& root, const std::string& path) {
    Target target = walk(root, path);
    told(path, target.result);
    return target;
}

OpenFolderChain::Target::Result OpenFolderChain::openFolder(const std::string& root,
                                                            const std::string& path,
                                                            unique_fd* folder) {
    const Target target = walk(root, path);
    if (target.result != Target::kFound) return told(path, target.result);
    return told(path, openFolderBeneath(mFileSystem, target, folder));
}

}  // namespace bandrec
