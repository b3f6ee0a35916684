// Whole recycle runs on a log root in memory whose folders, names, links, mount points and index
// files come from the fuzz input. Beside the root lies a folder the tree links into, and some
// folders beneath the root are mount points of other trees. Whatever the input: neither that
// folder nor any mounted tree changes; every entry gone from the root was named in a removal line
// beneath the root and outside every mount; the deleted total is what went; and a listing
// without entry types gives the very same run.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "driver/bandrec_clear_log.h"
#include "fs/beneath_root.h"
#include "fs/units.h"
#include "platform/log.h"
#include "support/memory_file_system.h"
#include "support/platform_recorder.h"
#include "tree_input.h"

namespace bandrec {
namespace {

const std::string kBase = "/data/log";
const std::string kRoot = kBase + "/r";
const std::string kOutside = kBase + "/outside";

// The tree an input describes, and what the checks need to know of it.
struct Tree {
    std::vector<std::string> mounts;  // mount points beneath the root
    int recycleSize = 0;
};

void buildOutside(test::MemoryFileSystem& fs) {
    fs.addFolder(kOutside + "/od");
    fs.writeFile(kOutside + "/BRLog_PS_1.dmp", "keep");
    fs.writeFile(kOutside + "/BRLog_PS_1.dmp.dmp", "keep");
    fs.writeFile(kOutside + "/od/BRLog_L1_2.bin", "keep");
    fs.writeFile(kOutside + "/od/file_tree.txt", kOutside + "/BRLog_PS_1.dmp.dmp\r");
}

// The folder beside the root, made once: every input's file system starts as a copy of it.
const test::MemoryFileSystem& outsideOnly() {
    static const test::MemoryFileSystem* fs = [] {
        auto* made = new test::MemoryFileSystem();
        buildOutside(*made);
        made->addFolder(kRoot);
        return made;
    }();
    return *fs;
}

Tree build(const uint8_t* data, size_t size, test::MemoryFileSystem& fs) {
    FuzzedDataProvider input(data, size);
    Tree tree;
    std::vector<std::string> folders;
    const int folderCount = input.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < folderCount; ++i) {
        const std::string parent =
                folders.empty() || input.ConsumeBool()
                        ? kRoot
                        : folders[input.ConsumeIntegralInRange<size_t>(0, folders.size() - 1)];
        const std::string folder = parent + "/" + fuzz::pickName(input, i);
        if (fs.addFolder(folder) != 0) continue;
        folders.push_back(folder);
        // Another file system, or a bind of this one that only the mount-root bit tells.
        switch (input.ConsumeIntegralInRange(0, 5)) {
            case 0:
                fs.mountAt(folder, false);
                tree.mounts.push_back(folder);
                break;
            case 1:
                fs.mountAt(folder, true);
                tree.mounts.push_back(folder);
                break;
            default:
                break;
        }
        const int fileCount = input.ConsumeIntegralInRange(0, 4);
        for (int j = 0; j < fileCount; ++j) {
            const std::string file = folder + "/" + fuzz::pickName(input, j);
            switch (input.ConsumeIntegralInRange(0, 6)) {
                case 0:
                    fs.addLink(file, kOutside + "/BRLog_PS_1.dmp");
                    break;
                case 1:
                    fs.addLink(file, kOutside);
                    break;
                case 2:
                    fs.addLink(file, "../../outside/od");
                    break;
                case 3:
                    fs.addLink(file, "..");
                    break;
                default:
                    fs.addFile(file, input.ConsumeIntegralInRange(0, 40) * kTenthMBytes);
            }
        }
        if (input.ConsumeBool()) {
            fs.writeFile(folder + "/file_tree.txt",
                         fuzz::pickIndex(input, kRoot, folder, kOutside));
        }
    }
    if (input.ConsumeBool()) fs.addLink(kRoot + "/L", kOutside);
    fs.writeFile(kRoot + "/file_tree.txt", fuzz::pickIndex(input, kRoot, kRoot, kOutside));
    tree.recycleSize = input.ConsumeIntegralInRange(0, 20);
    return tree;
}

// One run's described events, in the first `count` texts of `texts`. The texts are kept from
// input to input and only ever grow, so that describing a run neither allocates nor frees once
// warmed up: libFuzzer then sees as many frees as allocations and has no leak to look for.
struct Events {
    std::vector<std::string> texts;
    size_t count = 0;

    const std::string* begin() const { return texts.data(); }
    const std::string* end() const { return texts.data() + count; }
    bool operator!=(const Events& other) const {
        return !std::equal(begin(), end(), other.begin(), other.end());
    }
};

struct Run {
    const Events& events;
    int64_t deleted;
    std::vector<std::string> left;
};

Run recycle(test::MemoryFileSystem& fs, int recycleSize, Events* events) {
    test::resetEvents();
    int64_t deleted;
    {
        test::RecordedPausesScope instant;
        bandrec_clear_log recycler(fs);
        recycler.clearLogFolder(kRoot.c_str(), recycleSize);
        deleted = recycler.mDeletedSize;
    }
    events->count = test::describeEvents(&events->texts);
    return Run{*events, deleted, fs.listTree(kRoot)};
}

void fail(const char* what, const std::string& path) {
    fprintf(stderr, "%s: %s\n", what, path.c_str());
    abort();
}

bool atOrBeneath(const std::string& path, const std::string& folder) {
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace
}  // namespace bandrec

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bandrec;
    test::MemoryFileSystem fs(outsideOnly());
    const Tree tree = build(data, size, fs);
    // The same tree, to be listed without entry types.
    test::MemoryFileSystem untypedFs(fs);
    untypedFs.hideEntryTypes(true);

    const std::string outsideFingerprint = fs.fingerprint(kOutside);
    std::vector<std::string> mountFingerprints;
    for (const std::string& mount : tree.mounts) mountFingerprints.push_back(fs.fingerprint(mount));
    struct Entry {
        std::string path;
        int64_t tenthM;
    };
    std::vector<Entry> before;
    for (const std::string& relative : fs.listTree(kRoot)) {
        const std::string path = kRoot + "/" + relative;
        struct stat st;
        if (fs.statAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) abort();
        if (!S_ISDIR(st.st_mode)) before.push_back({path, bytesToTenthM(st.st_size)});
    }

    static Events typedEvents;
    const Run typed = recycle(fs, tree.recycleSize, &typedEvents);

    static const std::string kListed = "D BANDREC_CLEAR_LOG: removeFileAndGetSize Remove File:";
    static const std::string kTree = "D BANDREC_CLEAR_LOG: clearLogs Remove File:";
    std::set<std::string> named;
    for (const std::string& event : typed.events) {
        std::string path;
        if (event.compare(0, kListed.size(), kListed) == 0) {
            path = event.substr(kListed.size());
        } else if (event.compare(0, kTree.size(), kTree) == 0) {
            path = event.substr(kTree.size(), event.size() - kTree.size() - 1);
        } else {
            continue;
        }
        if (!isStrictlyBeneath(kRoot, path)) fail("removal line outside the root", path);
        path = fuzz::normalised(path);
        // The records show a name's control bytes escaped.
        for (const std::string& mount : tree.mounts) {
            if (atOrBeneath(path, escapeControlBytes(mount))) {
                fail("removal line in a mounted tree", path);
            }
        }
        named.insert(path);
    }

    if (fs.fingerprint(kOutside) != outsideFingerprint) fail("outside changed", kOutside);
    for (size_t i = 0; i < tree.mounts.size(); ++i) {
        if (fs.fingerprint(tree.mounts[i]) != mountFingerprints[i]) {
            fail("mounted tree changed", tree.mounts[i]);
        }
    }
    int64_t gone = 0;
    for (const Entry& entry : before) {
        if (fs.exists(entry.path)) continue;
        if (named.count(fuzz::normalised(escapeControlBytes(entry.path))) == 0) {
            fail("gone without a removal line", entry.path);
        }
        gone += entry.tenthM;
    }
    if (gone != typed.deleted) fail("the deleted total is not what went", kRoot);

    // The same tree again, listed without entry types: the same run.
    static Events untypedEvents;
    const Run untyped = recycle(untypedFs, tree.recycleSize, &untypedEvents);
    if (untyped.events != typed.events) fail("another run without entry types", kRoot);
    if (untyped.deleted != typed.deleted) fail("another total without entry types", kRoot);
    if (untyped.left != typed.left) fail("another tree left without entry types", kRoot);
    // Nothing the input made stays allocated, or libFuzzer would look for a leak every time.
    test::resetEvents();
    return 0;
}
