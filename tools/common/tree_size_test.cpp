// The tools' own measure of a root against the recycler's: the sizes and exit statuses of
// bandrec-recycle and bandrec-plan rest on it.
#include "common/tree_size.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "driver/bandrec_clear_log.h"
#include "fs/unique_fd.h"
#include "support/child_process.h"
#include "support/mount_namespace.h"
#include "support/temp_log_root.h"

namespace bandrec::tools {
namespace {

using test::TempLogRoot;

constexpr int64_t kTenth = kTenthMBytes;

int64_t recyclerTenthM(const std::string& root) {
    bandrec_clear_log recycler;
    return static_cast<int64_t>(recycler.calculateFolderSize(root.c_str()));
}

// A name that makes `folder` + "/" + name exactly `length` characters long.
std::string nameFilling(const std::string& folder, size_t length) {
    return std::string(length - folder.size() - 1, 'n');
}

TEST(TreeSize, CountsWhatTheRecyclerMeasures) {
    const struct {
        const char* name;
        std::function<void(TempLogRoot& root, TempLogRoot& outside)> build;
        int64_t tenthM;
    } kCases[] = {
            {"files, each truncated on its own",
             [](TempLogRoot& t, TempLogRoot&) {
                 t.addFile("A/BRLog_PS_1.dmp", 3 * kTenth + kTenth - 1);
                 t.addFile("A/B/BRLog_L1_1.dmp", 2 * kTenth);
                 t.addFile("small", kTenth - 1);
             },
             5},
            {"a link to a large file, counted as the link",
             [](TempLogRoot& t, TempLogRoot& outside) {
                 t.addFile("A/BRLog_PS_1.dmp", 2 * kTenth);
                 t.addLink("A/far", outside.addFile("BRLog_PS_9.dmp", 40 * kTenth));
             },
             2},
            {"a link to a folder, not followed",
             [](TempLogRoot& t, TempLogRoot&) {
                 t.addFile("A/BRLog_PS_1.dmp", 20 * kTenth);
                 t.addLink("B", t.at("A"));
             },
             20},
            {"a path of 255 characters counts, one of 256 is skipped",
             [](TempLogRoot& t, TempLogRoot&) {
                 const std::string folder = t.addFolder("A");
                 t.addFile("A/" + nameFilling(folder, 255), 7 * kTenth);
                 t.addFile("A/" + nameFilling(folder, 256), 30 * kTenth);
             },
             7},
    };
    for (const auto& c : kCases) {
        TempLogRoot temp;
        TempLogRoot outside;
        c.build(temp, outside);
        EXPECT_EQ(c.tenthM, treeTenthM(temp.path())) << c.name;
        EXPECT_EQ(recyclerTenthM(temp.path()), treeTenthM(temp.path())) << c.name;
    }
}

// A tree mounted beneath the root is none of the root's: a tmpfs (another device) and a bind
// mount of the same file system (the kernel marks its root) count nothing of what they hold.
TEST(TreeSize, StopsAtMountPointsBeneathTheRoot) {
    TempLogRoot temp;
    TempLogRoot outside;
    temp.addFile("A/BRLog_PS_1.dmp", 4 * kTenth);
    const std::string tmpfs = temp.addFolder("A/tmpfs");
    const std::string bind = temp.addFolder("A/bind");
    outside.addFile("BRLog_PS_9.dmp", 50 * kTenth);
    const std::string report = test::runInChild([&] {
        if (std::string why = test::enterPrivateMounts(); !why.empty()) return "SKIP " + why;
        if (std::string why = test::mountTmpfs(tmpfs); !why.empty()) return "SKIP " + why;
        if (std::string why = test::mountBind(outside.path(), bind, false); !why.empty()) {
            return "SKIP " + why;
        }
        bool isMountRoot = false;
        if (!test::reportsMountRoot(bind, &isMountRoot) || !isMountRoot) {
            return std::string("SKIP the kernel does not report STATX_ATTR_MOUNT_ROOT");
        }
        // The tmpfs holds 2 M of its own, written once it is mounted.
        const std::string inTmpfs = tmpfs + "/BRLog_L1_1.dmp";
        unique_fd file(open(inTmpfs.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (file.get() < 0 || ftruncate(file.get(), 20 * kTenth) != 0) {
            return "cannot write " + inTmpfs;
        }
        std::string out = std::to_string(treeTenthM(temp.path())) + " " +
                          std::to_string(recyclerTenthM(temp.path())) + " " +
                          std::to_string(treeTenthM(tmpfs));
        umount2(bind.c_str(), MNT_DETACH);
        umount2(tmpfs.c_str(), MNT_DETACH);
        return out;
    });
    if (report.rfind("SKIP ", 0) == 0) GTEST_SKIP() << report;
    // Tool, recycler, and the mounted tree measured as a root of its own.
    EXPECT_EQ("4 4 20", report);
}

}  // namespace
}  // namespace bandrec::tools
