// Scoped hold of a pthread mutex.
#ifndef BANDREC_DRIVER_RUN_LOCK_H
#define BANDREC_DRIVER_RUN_LOCK_H

#include <pthread.h>

namespace bandrec {

class RunLock {
  public:
    explicit RunLock(pthread_mutex_t* mutex) : RunLock(mutex, true) {}
    // Waits for `mutex` when `wait`; otherwise takes it only when it is free at once (held()
    // tells which).
    RunLock(pthread_mutex_t* mutex, bool wait)
        : mMutex(mutex),
          mHeld((wait ? pthread_mutex_lock(mutex) : pthread_mutex_trylock(mutex)) == 0) {}
    ~RunLock() {
        if (mHeld) pthread_mutex_unlock(mMutex);
    }

    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    bool held() const { return mHeld; }

  private:
    pthread_mutex_t* mMutex;
    bool mHeld;
};

}  // namespace bandrec

#endif  // BANDREC_DRIVER_RUN_LOCK_H
