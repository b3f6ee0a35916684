// The run mutex as a file of the program that names `mlock` reaches it.
#ifndef BANDREC_TESTS_CALLERS_NAMED_MUTEX_H
#define BANDREC_TESTS_CALLERS_NAMED_MUTEX_H

#include <pthread.h>

namespace bandrec::test {

// &mlock, from a file of its own beside one that cannot see the declaration.
pthread_mutex_t* mutexByName();

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_CALLERS_NAMED_MUTEX_H
