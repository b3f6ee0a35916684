// bandrec-sample-root's command line.
#ifndef BANDREC_TOOLS_SAMPLE_SAMPLE_COMMAND_H
#define BANDREC_TOOLS_SAMPLE_SAMPLE_COMMAND_H

#include <stdint.h>

#include <string>
#include <vector>

#include "common/command_line.h"

namespace bandrec::tools {

struct SampleCommand {
    CommandAction action = CommandAction::kRun;
    std::string dir;
    int folders = 5;              // log folders that the top index names
    int filesPerFolder = 20;      // trace files in each log folder
    int64_t fileBytes = 1044480;  // the mean size of a trace file
    uint64_t seed = 1;            // decides the folder dates and the file sizes
    int liveSeconds = 0;          // then keep writing as the capture service would, this long
};

inline constexpr int kMinFolders = 2;
inline constexpr int kMaxFolders = 200;
inline constexpr int kMinFilesPerFolder = 10;
inline constexpr int kMaxFilesPerFolder = 500;
inline constexpr int64_t kMaxFileBytes = int64_t{1} << 40;
inline constexpr int64_t kMaxLiveSeconds = 7 * 24 * 3600;

// Parses bandrec-sample-root's arguments (without the program name). A usage error answers
// false with a one-line message in *error.
bool parseSampleCommand(const std::vector<std::string>& args, SampleCommand* command,
                        std::string* error);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_SAMPLE_SAMPLE_COMMAND_H
