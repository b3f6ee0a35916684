#include <gtest/gtest.h>
#include <pthread.h>

#include "bandrecrecycle/bandrecrecycle.h"

namespace bandrec {
namespace {

// A program that holds the library's objects itself exports no `mlock`: the run mutex is the one
// defined beside the entry point, the same on every call. (Programs that link the shared library
// are in tests/callers.)
TEST(RunMutex, IsTheMutexOfTheNameWhereNothingCopiedIt) {
    EXPECT_EQ(&mlock, runMutex());
    EXPECT_EQ(runMutex(), runMutex());
    ASSERT_EQ(0, pthread_mutex_trylock(runMutex())) << "free between runs";
    pthread_mutex_unlock(runMutex());
}

}  // namespace
}  // namespace bandrec
