// Argument parsing of the command-line tools, kept apart from their mains so tests reach it.
// Options are read with getopt_long, anywhere among the operands up to a "--"; an operand that
// starts with "-", such as a negative size, goes after the "--". A usage error is answered in
// the same words by every tool.
#ifndef BANDREC_TOOLS_COMMON_COMMAND_LINE_H
#define BANDREC_TOOLS_COMMON_COMMAND_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace bandrec::tools {

// The whole decimal number `text` (an optional sign, then digits only), if it lies in
// [min, max]. On failure answers false with the reason, a phrase such as "is not a whole
// number", in *reason.
bool parseWholeNumber(const std::string& text, int64_t min, int64_t max, int64_t* value,
                      std::string* reason);

struct RecycleCommand {
    enum Action { kRun, kHelp, kVersion };
    Action action = kRun;
    std::string root;
    int recycleSize = 0;
    std::string logTags;  // ANDROID_LOG_TAGS that --log-level sets; empty to keep the environment's
    bool force = false;   // run on a root that its top index spells otherwise
    bool dryRun = false;  // show what bandrec-plan shows instead of removing
};

// Parses bandrec-recycle's arguments (without the program name). A usage error answers false
// with a one-line message in *error.
bool parseRecycleCommand(const std::vector<std::string>& args, RecycleCommand* command,
                         std::string* error);

// Whether `root` is a root the library takes at its entry: at most 241 characters, a folder (a
// link to one will do), not the file system's root. If not, answers false with the reason in
// *error ("log root 'x' does not exist", "... is not a folder", "... is longer than 241
// characters", "... is the file system's root"), before anything beneath it is read.
bool checkLogRoot(const std::string& root, std::string* error);

struct PlanCommand {
    enum Output { kTable, kList, kLog, kJson };
    bool help = false;
    bool version = false;
    Output output = kTable;
    std::string root;
    int recycleSize = 0;
    std::string logTags;  // as RecycleCommand's, for the records that --log prints
    bool force = false;
};

// Parses bandrec-plan's arguments (without the program name), as above.
bool parsePlanCommand(const std::vector<std::string>& args, PlanCommand* command,
                      std::string* error);

struct SampleCommand {
    bool help = false;
    bool version = false;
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

// Parses bandrec-sample-root's arguments (without the program name), as above.
bool parseSampleCommand(const std::vector<std::string>& args, SampleCommand* command,
                        std::string* error);

struct CheckCommand {
    enum Action { kCheck, kHelp, kVersion };
    Action action = kCheck;
    bool json = false;
    bool hasRecycleSize = false;
    int recycleSize = 0;
    std::string root;
};

// Parses bandrec-check's arguments (without the program name), as above.
bool parseCheckCommand(const std::vector<std::string>& args, CheckCommand* command,
                       std::string* error);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_COMMAND_LINE_H
