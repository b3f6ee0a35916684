/*
 * Sends a tool's text to stdout and settles its exit status at the end. Buffered text can still
 * fail at the flush, so finishOutput has to follow the last write.
 */
#include "common/tool_output.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace bandrec::tools {
namespace {

int gWriteError = 0;  // the errno of the first write to stdout that failed

}  // namespace

void writeOutput(const std::string& text) {
    // Cleared so that an older errno is not taken for this write's reason.
    errno = 0;
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() && gWriteError == 0) {
        gWriteError = errno;
    }
}

int finishOutput(const char* tool, int status) {
    errno = 0;
    // The stream's error flag also reveals an earlier failed write when this flush succeeds.
    if (fflush(stdout) == 0 && ferror(stdout) == 0) return status;
    const int error = gWriteError != 0 ? gWriteError : errno;
    fprintf(stderr, "%s: cannot write the output: %s\n", tool,
            error != 0 ? strerror(error) : "write error");
    return kExitFailure;
}

int answerHelpOrVersion(const char* tool, CommandAction action, const char* usage) {
    writeOutput(action == CommandAction::kHelp
                        ? std::string(usage)
                        : std::string(tool) + " " + BANDREC_BANNER_VERSION + "\n");
    return finishOutput(tool, 0);
}

}  // namespace bandrec::tools
