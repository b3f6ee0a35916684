#include "callers/named_mutex.h"

#include "bandrecrecycle/bandrecrecycle.h"

namespace bandrec::test {

pthread_mutex_t* mutexByName() {
    return &mlock;
}

}  // namespace bandrec::test
