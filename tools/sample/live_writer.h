// The capture service at work on a sample log root: it keeps adding trace files to the running
// folder, with their index lines, and now and then starts a new running folder.
#ifndef BANDREC_TOOLS_SAMPLE_LIVE_WRITER_H
#define BANDREC_TOOLS_SAMPLE_LIVE_WRITER_H

#include <stdint.h>

#include <random>
#include <string>

namespace bandrec::tools {

class LiveWriter {
  public:
    // `root` and `runningFolder` as writeSampleRoot reported them. Never removes anything.
    LiveWriter(const std::string& root, const std::string& runningFolder, int64_t fileBytes,
               uint64_t seed);

    // One step: usually a new trace file in the running folder (the file first, then its index
    // line), once in a while a new dated folder that becomes the running one (the folder and
    // its empty index first, then its top index line). Answers false with a reason in *error.
    bool step(std::string* error);

    const std::string& runningFolder() const { return mRunning; }
    int filesWritten() const { return mFiles; }
    int foldersStarted() const { return mFolders; }

  private:
    bool newFolder(std::string* error);

    std::string mRoot;
    std::string mRunning;
    int64_t mFileBytes;
    std::mt19937_64 mRandom;
    int64_t mStamp;      // the running folder's date; each new folder is later
    int mNumber = 1000;  // trace files of one type are numbered on from here
    int mFiles = 0;
    int mFolders = 0;
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_SAMPLE_LIVE_WRITER_H
