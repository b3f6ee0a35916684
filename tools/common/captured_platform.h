// The platform of a tool that runs the recycler's own code in its process to show what a run
// would do: the program defines the log call and the pauses, which win over the shared
// libraries' at link and load time. Every record is kept, never printed; every pause is added
// up, never taken. Single-threaded, as the tools are.
#ifndef BANDREC_TOOLS_COMMON_CAPTURED_PLATFORM_H
#define BANDREC_TOOLS_COMMON_CAPTURED_PLATFORM_H

#include <stdint.h>

#include <string>
#include <vector>

namespace bandrec::tools {

struct CapturedRecord {
    int priority;
    std::string tag;
    std::string text;  // the record's format filled in

    // "D BANDREC_CLEAR_LOG: text", as a log line shows the record.
    std::string describe() const;
};

// Forgets what was captured so far.
void resetCapture();
// The records since the last reset, in order.
const std::vector<CapturedRecord>& capturedRecords();
// The pauses asked for since the last reset, in microseconds.
int64_t capturedPauseMicros();

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_CAPTURED_PLATFORM_H
