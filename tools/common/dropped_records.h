// Holds back the records that the library's readers write when a tool runs them in its own
// process to show findings of its own: the tool's output is those findings, not the run's log.
#ifndef BANDREC_TOOLS_COMMON_DROPPED_RECORDS_H
#define BANDREC_TOOLS_COMMON_DROPPED_RECORDS_H

#include "platform/log.h"

namespace bandrec::tools {

// While one lives, the records of this thread's reading are dropped, never written to the log.
class DroppedRecords : private RecordSink {
  public:
    DroppedRecords() = default;
    DroppedRecords(const DroppedRecords&) = delete;
    DroppedRecords& operator=(const DroppedRecords&) = delete;

  private:
    bool takesRecords() const override { return false; }
    void write(int /*priority*/, const char* /*text*/) override {}

    RecordRedirect mRedirect{this};
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_DROPPED_RECORDS_H
