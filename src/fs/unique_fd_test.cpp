#include "fs/unique_fd.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "support/temp_log_root.h"

namespace {

// Who owns each descriptor, kept as Android's fdsan keeps it: the unique_fd holding it, or none.
std::map<int, void*> gOwners;
// The owner a descriptor had when fdopendir took it. fdsan aborts unless that is none.
std::map<int, void*> gOwnerAsStreamed;
int gClosedByOwner = 0;

struct OwnerTrackingCloser {
    static void Tag(int fd, void*, void* newOwner) { gOwners[fd] = newOwner; }
    static void Close(int fd, void*) {
        ++gClosedByOwner;
        gOwners.erase(fd);
        ::close(fd);
    }
};
using TrackedFd = android::base::unique_fd_impl<OwnerTrackingCloser>;

bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

}  // namespace

// Every fdopendir of this program passes here: it notes the owner the descriptor has as the
// stream takes it, and makes the stream as the C library does.
extern "C" DIR* fdopendir(int fd) {
    using Fdopendir = DIR* (*)(int);
    static const Fdopendir real = reinterpret_cast<Fdopendir>(dlsym(RTLD_NEXT, "fdopendir"));
    auto owner = gOwners.find(fd);
    gOwnerAsStreamed[fd] = owner == gOwners.end() ? nullptr : owner->second;
    return real(fd);
}

namespace bandrec {
namespace {

// The stream takes a descriptor that no unique_fd holds any longer; one that makes no stream is
// closed once, by the helper, and errno says why.
TEST(DirectoryStreamOf, TakesADescriptorNoUniqueFdHolds) {
    test::TempLogRoot root;
    const std::string folder = root.addFolder("F");
    const std::string file = root.addFile("F/BRLog_PS_1.dmp", 10);
    const struct {
        const char* name;
        std::function<int()> open;
        bool streamed;
        int error;  // errno when no stream is made
    } kCases[] = {
            {"a folder", [&] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); },
             true, 0},
            {"a regular file", [&] { return open(file.c_str(), O_RDONLY | O_CLOEXEC); }, false,
             ENOTDIR},
    };
    for (const auto& c : kCases) {
        gOwners.clear();
        gOwnerAsStreamed.clear();
        gClosedByOwner = 0;
        TrackedFd fd(c.open());
        const int raw = fd.get();
        ASSERT_GE(raw, 0) << c.name;
        ASSERT_NE(nullptr, gOwners[raw]) << c.name;

        errno = 0;
        UniqueDir dir = directoryStreamOf(std::move(fd));
        const int error = errno;

        ASSERT_EQ(1u, gOwnerAsStreamed.count(raw)) << c.name;
        EXPECT_EQ(nullptr, gOwnerAsStreamed[raw])
                << c.name << ": streamed while a unique_fd held it";
        EXPECT_EQ(nullptr, gOwners[raw]) << c.name << ": a unique_fd still holds it";
        EXPECT_EQ(-1, fd.get()) << c.name;
        EXPECT_EQ(0, gClosedByOwner) << c.name;
        EXPECT_EQ(c.streamed, dir != nullptr) << c.name;
        if (c.streamed) {
            EXPECT_EQ(raw, dirfd(dir.get())) << c.name;
            dir.reset();
        } else {
            EXPECT_EQ(c.error, error) << c.name;
        }
        EXPECT_FALSE(isOpen(raw)) << c.name << ": left open";
    }
}

}  // namespace
}  // namespace bandrec
