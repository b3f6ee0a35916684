#include "fs/run_descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace bandrec {
namespace {

// Held by a fork from its start until its end (in the parent; the child's copy is let go by its
// handler), and by every change of the record, so that a child's copy of the record is whole.
pthread_mutex_t gRecordMutex = PTHREAD_MUTEX_INITIALIZER;
int gRecorded[kMaxRunDescriptors];  // the run's open descriptors, the first gCount of them
std::atomic<int> gCount{0};         // changed under gRecordMutex only
// Raised as a fork begins and again as it ends, both under gRecordMutex.
std::atomic<unsigned> gForks{0};
thread_local bool tRecording = false;

// A pipe that the child's end of a fork closes once it has closed the run's descriptors: the
// fork returns in the parent only then, so that the parent's next call never finds a copy still
// open in a child that has yet to run.
int gChildDone[2] = {-1, -1};

void beforeFork() {
    pthread_mutex_lock(&gRecordMutex);
    gForks.fetch_add(1);
    // Without the pipe the child closes them all the same, only later.
    if (gCount.load(std::memory_order_relaxed) > 0 && pipe2(gChildDone, O_CLOEXEC) != 0) {
        gChildDone[0] = gChildDone[1] = -1;
    }
}

void afterForkInParent() {
    if (gChildDone[0] >= 0) {
        close(gChildDone[1]);
        char byte;
        while (read(gChildDone[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(gChildDone[0]);
        gChildDone[0] = gChildDone[1] = -1;
    }
    gForks.fetch_add(1);
    pthread_mutex_unlock(&gRecordMutex);
}

// The child of a threaded process may make async-signal-safe calls only: close(2) is one. The
// descriptors are the parent's run's, which goes on in the parent only.
void afterForkInChild() {
    const int count = gCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) close(gRecorded[i]);
    gCount.store(0, std::memory_order_relaxed);
    if (gChildDone[0] >= 0) {
        close(gChildDone[0]);
        close(gChildDone[1]);
        gChildDone[0] = gChildDone[1] = -1;
    }
    pthread_mutex_unlock(&gRecordMutex);
}

void registerForkHandlers() {
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
}

}  // namespace

RunDescriptorScope::RunDescriptorScope() {
    static pthread_once_t handlersOnce = PTHREAD_ONCE_INIT;
    pthread_once(&handlersOnce, registerForkHandlers);
    tRecording = true;
}

RunDescriptorScope::~RunDescriptorScope() {
    tRecording = false;
    pthread_mutex_lock(&gRecordMutex);
    gCount.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&gRecordMutex);
}

bool isRunDescriptorThread() {
    return tRecording;
}

unsigned runDescriptorForks() {
    return gForks.load();
}

int recordRunDescriptor(int fd, unsigned forks) {
    pthread_mutex_lock(&gRecordMutex);
    int rc = 0;
    if (gForks.load() != forks) {
        rc = -EAGAIN;
    } else if (gCount.load(std::memory_order_relaxed) == kMaxRunDescriptors) {
        rc = -EMFILE;
    } else {
        const int count = gCount.load(std::memory_order_relaxed);
        gRecorded[count] = fd;
        gCount.store(count + 1, std::memory_order_relaxed);
    }
    pthread_mutex_unlock(&gRecordMutex);
    if (rc < 0) close(fd);
    return rc;
}

RunDescriptorClosing::RunDescriptorClosing(int fd)
    : mHeld(gCount.load(std::memory_order_relaxed) > 0) {
    if (!mHeld) return;
    pthread_mutex_lock(&gRecordMutex);
    const int count = gCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        if (gRecorded[i] != fd) continue;
        gRecorded[i] = gRecorded[count - 1];
        gCount.store(count - 1, std::memory_order_relaxed);
        break;
    }
}

RunDescriptorClosing::~RunDescriptorClosing() {
    if (mHeld) pthread_mutex_unlock(&gRecordMutex);
}

}  // namespace bandrec
