// Scoped hold of a pthread mutex.
#ifndef BANDREC_DRIVER_RUN_LOCK_H
#define BANDREC_DRIVER_RUN_LOCK_H

#include <pthread.h>

namespace bandrec {

class RunLock {
  public:
    explicit RunLock(pthread_mutex_t* mutex) : mMutex(mutex) { pthread_mutex_lock(mMutex); }
    ~RunLock() { pthread_mutex_unlock(mMutex); }

    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

  private:
    pthread_mutex_t* mMutex;
};

}  // namespace bandrec

#endif  // BANDREC_DRIVER_RUN_LOCK_H
