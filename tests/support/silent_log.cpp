// The silent platform fake, its log call: every record is dropped. platform_recorder.cpp is the
// recording twin.
#include "platform/vtlog.h"

extern "C" int __vtlog_buf_printf(int /*bufID*/, const struct vtlog_record* /*record*/, ...) {
    return 0;
}
