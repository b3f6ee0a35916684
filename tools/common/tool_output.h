// What every tool does with its standard output before it exits.
#ifndef BANDREC_TOOLS_COMMON_TOOL_OUTPUT_H
#define BANDREC_TOOLS_COMMON_TOOL_OUTPUT_H

#include <string>

#include "common/command_line.h"

namespace bandrec::tools {

// The exit statuses of all four tools, 0 aside (done, and nothing to report).
inline constexpr int kExitFailure = 1;    // the root cannot be used, or the output not written
inline constexpr int kExitUsage = 2;      // the arguments are wrong
inline constexpr int kExitStillOver = 3;  // the root stays over its recycle size
inline constexpr int kExitWarnings = 4;   // the check found warnings and no error
inline constexpr int kExitErrors = 5;     // the check found errors
// A tool stopped by a signal exits with 128 and the signal's number (130 SIGINT, 143 SIGTERM).
inline constexpr int kExitSignalBase = 128;

// Writes `text` to stdout, keeping the reason of a first failure for finishOutput.
void writeOutput(const std::string& text);

// Flushes stdout. Answers `status`, or kExitFailure after one line on stderr ("TOOL: cannot
// write the output: REASON") when anything written to stdout was lost.
int finishOutput(const char* tool, int status);

// Answers what `action` asks, in one shape for every tool: the help `usage` as it stands, or
// the version line "TOOL VERSION" with the library's banner version. Answers the exit status.
int answerHelpOrVersion(const char* tool, CommandAction action, const char* usage);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_TOOL_OUTPUT_H
