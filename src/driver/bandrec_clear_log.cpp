#include "driver/bandrec_clear_log.h"

namespace bandrec {

bandrec_clear_log::bandrec_clear_log(FileSystem& fileSystem)
    : mFileSystem(fileSystem), mOpenFolders(fileSystem) {}

bandrec_clear_log::~bandrec_clear_log() = default;

void bandrec_clear_log::clearArray() {
    mPSArray.clear();
    mL1Array.clear();
    mDAKArray.clear();
    mDMDSPMLTArray.clear();
    mMD2GMLTArray.clear();
    mASTL1Array.clear();
    mMALMOASMArray.clear();
    mFDDSPMLTArray.clear();
    mLTEExtMDArray.clear();
    mEMDArray.clear();
    mDumpFileArray.clear();
}

}  // namespace bandrec
