// A run on any file system a run can be given is the run on a tmpfs: the pass-through wrappers
// the tests build on, listings without entry types, reads in small chunks, the layer that only
// hides what it removes (on a tree just written, and on one that has stood unchanged, whose
// listings it keeps), the in-memory file system, a kernel or sandbox without statx(2), a root
// that is itself a mount point. Each variant runs a table of roots after the real file system
// has run them on a tmpfs at the same paths, and must make the same removals (in order, with
// their pass and kind), the same records and pauses, the same result and leave the same tree.
// The tmpfs is mounted in a private mount namespace of a child process; where that is not
// allowed, the variants that need it skip and the others compare on the disk the tests use.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/recycle_entry.h"
#include "fs/dry_run_file_system.h"
#include "support/child_process.h"
#include "support/chunked_file_system.h"
#include "support/faulty_file_system.h"
#include "support/log_root_shapes.h"
#include "support/memory_file_system.h"
#include "support/mount_namespace.h"
#include "support/open_watcher.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using test::TempLogRoot;

// A log root in a MemoryFileSystem, built as a TempLogRoot is, in the same order.
class MemoryLogRoot {
  public:
    MemoryLogRoot(test::MemoryFileSystem& fileSystem, const std::string& path)
        : mFileSystem(fileSystem), mPath(path) {
        mFileSystem.addFolder(path);
    }
    std::string at(const std::string& relative) const { return mPath + "/" + relative; }
    void addFolder(const std::string& relative) { mFileSystem.addFolder(at(relative)); }
    void addFile(const std::string& relative, int64_t bytes) {
        mFileSystem.addFile(at(relative), bytes);
    }
    void addLink(const std::string& relative, const std::string& target) {
        mFileSystem.addLink(at(relative), target);
    }
    void writeIndex(const std::string& relative, const std::vector<std::string>& lines) {
        std::string bytes;
        for (const std::string& line : lines) bytes += line + "\r";
        mFileSystem.writeFile(at(relative), bytes);
    }

  private:
    test::MemoryFileSystem& mFileSystem;
    std::string mPath;
};

// One root of the table, built the same way on disk and in memory.
struct RootCase {
    const char* name;
    void (*build)(TempLogRoot&);
    void (*buildInMemory)(MemoryLogRoot&);
    int recycleSize;
    const char* shows;  // a record the run writes, so the case reaches what it is for
};

#define BANDREC_SHAPE(shape) test::shape<TempLogRoot>, test::shape<MemoryLogRoot>

const RootCase kRoots[] = {
        {"thinning, budget met mid-folder", BANDREC_SHAPE(buildPasses), 40,
         "removeFileAndGetSize Remove File:"},
        {"escalation through every pass", BANDREC_SHAPE(buildPasses), 0,
         "Begin to clear  mEEFolderArray size: 1"},
        {".bin deferral", BANDREC_SHAPE(buildBin), 0, "Begin to clear mNormalContainBin size: 2"},
        {".bin deferral, budget met in pass 4", BANDREC_SHAPE(buildBin), 30,
         "Begin to clear mNormalContainBin size: 2"},
        {"EE folders and nested trees", BANDREC_SHAPE(buildEeAndTrees), 0,
         "Begin to clear  mEEFolderArray size: 2"},
        {"budget met inside a nested tree", BANDREC_SHAPE(buildEeAndTrees), 14,
         "clearLogs Remove File:"},
        {"links and subfolders, everything", BANDREC_SHAPE(buildLinkedSample), 0,
         "clearLogs Remove File:"},
        {"links and subfolders, 10 M kept", BANDREC_SHAPE(buildLinkedSample), 10,
         "removeFileAndGetSize Remove File:"},
        {"links and subfolders, 22 M kept", BANDREC_SHAPE(buildLinkedSample), 22,
         "removeFileAndGetSize Remove File:"},
};

#undef BANDREC_SHAPE

// Everything a run left observable.
struct Run {
    std::vector<std::string> removals;  // "<path> pass <n> file|folder <tenth-M>", in order
    std::vector<std::string> events;    // records and pauses, described
    std::string result;
    std::vector<std::string> left;  // the tree it left
};

// A run of `c` on the root at `path` through `fileSystem`.
Run runOn(const RootCase& c, const std::string& path, FileSystem& fileSystem) {
    Run run;
    RecycleOptions options;
    options.context = &run.removals;
    options.onRemoval = [](const Removal& removal, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(
                std::string(removal.path) + " pass " + std::to_string(removal.pass) +
                (removal.isFolder ? " folder " : " file ") + std::to_string(removal.tenthM));
    };
    test::resetEvents();
    const RecycleResult r = runRecycle(path.c_str(), c.recycleSize, fileSystem, options);
    run.events = test::describedEvents();
    run.result = "status " + std::to_string(static_cast<int>(r.status)) + " size " +
                 std::to_string(r.sizeTenthM) + " need " + std::to_string(r.needM) + " freed " +
                 std::to_string(r.freedTenthM) + " files " + std::to_string(r.filesRemoved) +
                 " folders " + std::to_string(r.foldersRemoved) + " failed " +
                 std::to_string(r.removalsFailed) + " refused " + std::to_string(r.removalsRefused);
    return run;
}

// Where two lists first differ, or "".
std::string difference(const std::vector<std::string>& expected,
                       const std::vector<std::string>& actual) {
    for (size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
        const std::string e = i < expected.size() ? expected[i] : "(nothing)";
        const std::string a = i < actual.size() ? actual[i] : "(nothing)";
        if (e != a) return "at " + std::to_string(i) + ": expected " + e + ", got " + a;
    }
    return "";
}

// Makes every statx(2) of this process fail with `error` from now on, as a kernel before 4.11
// (ENOSYS) or a sandbox's seccomp policy (EPERM) does. The filter looks at the call's number
// only, enough for a test process of one ABI. For a child of runInChild only. Returns "" or why
// that is not possible here.
std::string refuseStatx(int error) {
#ifdef SYS_statx
    struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
            BPF_STMT(BPF_RET | BPF_K,
                     SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])),
                                 filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return std::string("no_new_privs: ") + strerror(errno);
    }
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        return std::string("seccomp: ") + strerror(errno);
    }
    // An emulator may take the filter and still serve the call itself.
    if (syscall(SYS_statx, AT_FDCWD, "/", 0, 0, nullptr) != -1 || errno != error) {
        return "statx is not refused here";
    }
    return "";
#else
    (void)error;
    return "no statx on this target";
#endif
}

enum class Variant {
    kWrapper,         // FileSystemWrapper: every call forwarded
    kFaultFree,       // FaultyFileSystem with no fault set
    kOpenWatcher,     // OpenWatcher: remembers where each descriptor leads
    kUntyped,         // listings that give DT_UNKNOWN for every entry
    kChunkedReads,    // reads of at most 3 bytes
    kHidingDryRun,    // DryRunFileSystem over the real one: removals hidden, nothing removed
    kKeepingDryRun,   // the same on a tree that has stood unchanged: its listings kept
    kMemory,          // MemoryFileSystem, whose listings give the newest entry first, as a tmpfs
    kMemoryUntyped,   // the same, without entry types
    kStatxENOSYS,     // the real one, statx refused as a kernel before 4.11 refuses it
    kStatxEPERM,      // the real one, statx refused as a sandbox refuses it
    kRootMountPoint,  // the real one, the root itself a tmpfs
};

struct VariantCase {
    const char* name;
    Variant variant;
};

const VariantCase kVariants[] = {
        {"Wrapper", Variant::kWrapper},
        {"FaultFree", Variant::kFaultFree},
        {"OpenWatcher", Variant::kOpenWatcher},
        {"UntypedListings", Variant::kUntyped},
        {"ChunkedReads", Variant::kChunkedReads},
        {"HidingDryRun", Variant::kHidingDryRun},
        {"KeepingDryRun", Variant::kKeepingDryRun},
        {"Memory", Variant::kMemory},
        {"MemoryUntyped", Variant::kMemoryUntyped},
        // glibc's own statx answers ENOSYS from the kernel with an emulation of its own, so there
        // EPERM is what reaches the fallback; bionic passes both on.
        {"StatxRefusedENOSYS", Variant::kStatxENOSYS},
        {"StatxRefusedEPERM", Variant::kStatxEPERM},
        {"RootItselfAMountPoint", Variant::kRootMountPoint},
};

void PrintTo(const VariantCase& v, std::ostream* out) {
    *out << v.name;
}

// Whether the variant's run is only the tmpfs's run when the reference ran on a tmpfs too.
bool needsTmpfs(Variant v) {
    return v == Variant::kMemory || v == Variant::kMemoryUntyped || v == Variant::kRootMountPoint;
}

// The variant's run of `c` on `root` (empty, at the reference's path), with the tree it left;
// "SKIP <why>" or what went wrong in `*problem`.
Run runVariant(Variant v, const RootCase& c, TempLogRoot& root, std::string* problem) {
    // A run on the disk, over `fileSystem`.
    auto onDisk = [&](FileSystem& fileSystem) {
        c.build(root);
        Run run = runOn(c, root.path(), fileSystem);
        run.left = test::listTree(root.path());
        return run;
    };
    switch (v) {
        case Variant::kWrapper: {
            FileSystemWrapper fileSystem;
            return onDisk(fileSystem);
        }
        case Variant::kFaultFree: {
            test::FaultyFileSystem fileSystem;
            return onDisk(fileSystem);
        }
        case Variant::kOpenWatcher: {
            test::OpenWatcher fileSystem;
            return onDisk(fileSystem);
        }
        case Variant::kUntyped: {
            test::FaultyFileSystem fileSystem;
            fileSystem.hideEntryTypes();
            return onDisk(fileSystem);
        }
        case Variant::kChunkedReads: {
            test::ChunkedFileSystem fileSystem(3);
            return onDisk(fileSystem);
        }
        case Variant::kHidingDryRun:
        case Variant::kKeepingDryRun: {
            DryRunFileSystem fileSystem(posixFileSystem());
            c.build(root);
            if (v == Variant::kKeepingDryRun) root.dateFolders(-3600);
            const std::string before = test::fingerprintTree(root.path());
            Run run = runOn(c, root.path(), fileSystem);
            if (test::fingerprintTree(root.path()) != before)
                *problem = "the dry run changed the tree";
            return run;
        }
        case Variant::kMemory:
        case Variant::kMemoryUntyped: {
            test::MemoryFileSystem memory;
            memory.hideEntryTypes(v == Variant::kMemoryUntyped);
            MemoryLogRoot inMemory(memory, root.path());
            c.buildInMemory(inMemory);
            Run run = runOn(c, root.path(), memory);
            run.left = memory.listTree(root.path());
            return run;
        }
        case Variant::kStatxENOSYS:
        case Variant::kStatxEPERM:
            return onDisk(posixFileSystem());
        case Variant::kRootMountPoint: {
            if (std::string why = test::mountTmpfs(root.path()); !why.empty()) {
                *problem = "SKIP " + why;
                return Run();
            }
            Run run = onDisk(posixFileSystem());
            umount2(root.path().c_str(), MNT_DETACH);
            return run;
        }
    }
    return Run();
}

// Runs every root of the table on the real file system, then through `v`, in the calling
// child; the differences, or "SKIP <why>".
std::string compareRuns(Variant v, const std::string& work) {
    bool onTmpfs = test::enterPrivateMounts().empty() && test::mountTmpfs(work).empty();
    if (!onTmpfs && needsTmpfs(v)) return "SKIP no private tmpfs here";
    if (onTmpfs) setenv("TMPDIR", work.c_str(), 1);

    std::vector<std::unique_ptr<TempLogRoot>> roots;
    std::vector<Run> reference;
    std::string out;
    for (const RootCase& c : kRoots) {
        roots.push_back(std::make_unique<TempLogRoot>());
        c.build(*roots.back());
        reference.push_back(runOn(c, roots.back()->path(), posixFileSystem()));
        reference.back().left = test::listTree(roots.back()->path());
        bool shown = false;
        for (const std::string& e : reference.back().events) {
            shown |= e.find(c.shows) != std::string::npos;
        }
        if (!shown) out += std::string(c.name) + ": never wrote " + c.shows + "\n";
        if (reference.back().removals.empty()) out += std::string(c.name) + ": removed nothing\n";
    }
    // A seccomp filter stays for the rest of the process: set once every reference has run.
    if (v == Variant::kStatxENOSYS || v == Variant::kStatxEPERM) {
        const std::string why = refuseStatx(v == Variant::kStatxENOSYS ? ENOSYS : EPERM);
        if (!why.empty()) return "SKIP " + why;
    }
    for (size_t i = 0; i < std::size(kRoots); ++i) {
        const RootCase& c = kRoots[i];
        TempLogRoot& root = *roots[i];
        const Run& expected = reference[i];
        root.clear();
        std::string problem;
        const Run run = runVariant(v, c, root, &problem);
        if (problem.rfind("SKIP ", 0) == 0) return problem;
        const std::string name = std::string(c.name) + ": ";
        if (!problem.empty()) out += name + problem + "\n";
        if (std::string d = difference(expected.removals, run.removals); !d.empty()) {
            out += name + "other removals " + d + "\n";
        }
        if (std::string d = difference(expected.events, run.events); !d.empty()) {
            out += name + "other records or pauses " + d + "\n";
        }
        if (run.result != expected.result) {
            out += name + "another result: " + run.result + ", not " + expected.result + "\n";
        }
        // A dry run leaves the tree as it was, which runVariant checks.
        if (std::string d = difference(expected.left, run.left);
            v != Variant::kHidingDryRun && v != Variant::kKeepingDryRun && !d.empty()) {
            out += name + "another tree left " + d + "\n";
        }
    }
    if (onTmpfs) umount2(work.c_str(), MNT_DETACH);
    return out;
}

class SameRunAsOnTmpfs : public ::testing::TestWithParam<VariantCase> {};

TEST_P(SameRunAsOnTmpfs, RemovalsRecordsResultAndTreeLeft) {
    TempLogRoot work;
    const Variant v = GetParam().variant;
    const std::string report = test::runInChild([&] { return compareRuns(v, work.path()); });
    if (report.rfind("SKIP ", 0) == 0) GTEST_SKIP() << report.substr(5);
    EXPECT_EQ("", report);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SameRunAsOnTmpfs, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<VariantCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace bandrec
