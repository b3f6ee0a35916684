// Reads a log folder's index file into the folder's trace-file lists, sorted by log type.
#include "index/folder_index_reader.h"

#include <string.h>

#include "driver/bandrec_clear_log.h"
#include "fs/units.h"
#include "index/index_file.h"
#include "platform/log.h"

namespace bandrec {
namespace {

constexpr std::string_view kEEMark = "_EE_";

}  // namespace

bool holdsFileMarker(std::string_view line) {
    for (std::string_view marker : {".dmp.dmp", ".bin.bin", ".tmp"}) {
        if (line.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

bool folderIndexEntry(std::string_view folder, std::string_view line, std::string* entry) {
    size_t lead = folder.find(kEEMark);
    if (lead == std::string_view::npos) {
        *entry = line;
        return true;
    }
    if (line.size() < lead) return false;
    if (folder.size() + (line.size() - lead) > kMaxPathLength) return false;
    entry->assign(folder);
    entry->append(line.substr(lead));
    return true;
}

int findLogType(std::string_view entry) {
    for (size_t i = 0; i < kLogTypeCount; ++i) {
        if (entry.find(kLogTypeNames[i]) != std::string_view::npos) return static_cast<int>(i);
    }
    return -1;
}

int bandrec_clear_log::readDumpFileFromTxtFile(const char* path) {
    // A longer folder has an index path that does not fit, hence an index that cannot be read.
    if (strlen(path) > kMaxIndexedFolderLength) return 0;
    std::string indexPath = std::string(path) + "/file_tree.txt";
    UniqueFd fd;
    if (openIndexFile(mFileSystem, indexPath.c_str(), &fd) < 0) return 0;

    clearArray();
    std::string entry;
    (void)readIndexLineViews(mFileSystem, fd.get(), [&](const LineView& line) {
        if (!line.valid) {
            BANDREC_LOGE("Skip invalid line in %s", indexPath.c_str());
            return;
        }
        if (!holdsFileMarker(line.text)) return;
        if (!folderIndexEntry(path, line.text, &entry)) {
            BANDREC_LOGE("Skip invalid line in %s", indexPath.c_str());
            return;
        }
        mDumpFileArray.push_back(entry);
    });
    fd.reset();

    int count = static_cast<int>(mDumpFileArray.size());
    BANDREC_LOGI("Parser .dmp/.bin/.tmp files array size:%d from file_tree.txt.", count);

    // In the order of kLogTypeNames.
    PathList* const typeLists[kLogTypeCount] = {
            &mPSArray,      &mL1Array,       &mDAKArray,      &mASTL1Array,    &mDMDSPMLTArray,
            &mMD2GMLTArray, &mMALMOASMArray, &mFDDSPMLTArray, &mLTEExtMDArray, &mEMDArray,
    };
    for (const std::string& dumpFile : mDumpFileArray) {
        int type = findLogType(dumpFile);
        if (type < 0) {
            BANDREC_LOGE("find New type log file:%s.", dumpFile.c_str());
            continue;
        }
        typeLists[type]->push_back(dumpFile);
    }

    BANDREC_LOGI("mPSArray Array size:%d.", static_cast<int>(mPSArray.size()));
    BANDREC_LOGI("mL1Array Array size:%d.", static_cast<int>(mL1Array.size()));
    BANDREC_LOGI("mDAKArray Array size:%d.", static_cast<int>(mDAKArray.size()));
    BANDREC_LOGI("mASTL1Array Array size:%d.", static_cast<int>(mASTL1Array.size()));
    BANDREC_LOGI("mDMDSPMLTArray Array size:%d.", static_cast<int>(mDMDSPMLTArray.size()));
    BANDREC_LOGI("mMD2GMLTArray Array size:%d.", static_cast<int>(mMD2GMLTArray.size()));
    BANDREC_LOGI("mMALMOASMArray Array size:%d.", static_cast<int>(mMALMOASMArray.size()));
    BANDREC_LOGI("mFDDSPMLTArray Array size:%d.", static_cast<int>(mFDDSPMLTArray.size()));
    BANDREC_LOGI("mLTEExtMDArray Array size:%d.", static_cast<int>(mLTEExtMDArray.size()));
    BANDREC_LOGI("mEMDArray Array size:%d.", static_cast<int>(mEMDArray.size()));
    return count;
}

}  // namespace bandrec
