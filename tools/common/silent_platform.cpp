// The platform of a tool that reads a root with the recycler's own code and shows findings, not
// the run's log: the program defines the log call and the pauses, which win over the shared
// libraries'. Every record is dropped; every pause returns at once.
#include <unistd.h>

#include "platform/vtlog.h"

extern "C" int __vtlog_buf_printf(int /*bufID*/, const struct vtlog_record* /*record*/, ...) {
    return 0;
}

extern "C" unsigned int sleep(unsigned int /*seconds*/) {
    return 0;
}

extern "C" int usleep(useconds_t /*micros*/) {
    return 0;
}
