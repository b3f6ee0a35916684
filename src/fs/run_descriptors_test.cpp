#include "fs/run_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fs/file_system.h"
#include "fs/unique_fd.h"
#include "support/child_process.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// A child forked while a run holds descriptors finds exactly those closed: not the ones opened
// outside the run, nor one the run has closed already, whose number something else took since.
TEST(RunDescriptors, ChildClosesWhatTheRunHoldsOnly) {
    test::TempLogRoot root;
    const std::string folder = root.addFolder("A");
    unique_fd outside(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(outside.ok());
    std::string inChild;
    unique_fd reused;
    {
        RunDescriptorScope scope;
        unique_fd held(posixFileSystem().openAt(AT_FDCWD, folder.c_str(), kFolderFlags));
        ASSERT_TRUE(held.ok());
        unique_fd moved(posixFileSystem().openAt(AT_FDCWD, folder.c_str(), kFolderFlags));
        ASSERT_TRUE(moved.ok());
        unique_fd closed(posixFileSystem().openAt(AT_FDCWD, folder.c_str(), kFolderFlags));
        ASSERT_TRUE(closed.ok());
        const int closedNumber = closed.get();
        closed.reset();
        // Takes the lowest free number: the one the run closed.
        reused.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_EQ(closedNumber, reused.get());
        const unique_fd movedTo(std::move(moved));

        const int fds[] = {held.get(), movedTo.get(), reused.get(), outside.get()};
        inChild = test::runInChild([&fds] {
            std::string open;
            for (int fd : fds) open += isOpen(fd) ? "open " : "closed ";
            return open;
        });
    }
    EXPECT_EQ("closed closed open open ", inChild);

    // Once the run has ended, a child keeps everything.
    unique_fd after(posixFileSystem().openAt(AT_FDCWD, folder.c_str(), kFolderFlags));
    const int afterFd = after.get();
    EXPECT_EQ("open", test::runInChild([afterFd] { return isOpen(afterFd) ? "open" : "closed"; }));
}

// A run holds at most kMaxRunDescriptors: an open past them fails as a full table would.
TEST(RunDescriptors, OpenPastTheMostARunHoldsFails) {
    test::TempLogRoot root;
    const std::string folder = root.addFolder("A");
    RunDescriptorScope scope;
    std::vector<unique_fd> held;
    for (int i = 0; i < kMaxRunDescriptors; ++i) {
        held.emplace_back(posixFileSystem().openAt(AT_FDCWD, folder.c_str(), kFolderFlags));
        if (!held.back().ok()) GTEST_SKIP() << "the process may not open so many: " << i;
    }
    EXPECT_EQ(-EMFILE, posixFileSystem().openAt(AT_FDCWD, folder.c_str(), kFolderFlags));
    held.pop_back();
    unique_fd again(posixFileSystem().openAt(AT_FDCWD, folder.c_str(), kFolderFlags));
    EXPECT_TRUE(again.ok()) << "a closed descriptor makes room";
}

}  // namespace
}  // namespace bandrec
