// Whole recycle runs on a tiny log root whose folders, names, links and index files come from
// the fuzz input. Beside the root lies a folder the tree links into; whatever the input, it
// must not change, and every file gone from the root must have been named in a removal line.
#include <fcntl.h>
#include <ftw.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "bandrecrecycle/bandrecrecycle.h"
#include "fs/beneath_root.h"
#include "fs/units.h"
#include "platform/log.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"
#include "tree_input.h"

namespace bandrec {
namespace {

// Paths made once per process, with the fingerprint of `outside` taken before any run. Only `root`
// is torn down and rebuilt for each input.
struct Work {
    std::string base;
    std::string root;
    std::string outside;
    std::string outsideFingerprint;
};

// Returns 0 even when remove() fails, so that nftw goes on; a leftover then shows when the root's
// mkdir fails.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

// ftruncate sets the size without writing data. A name already taken by a folder or a link makes
// open fail, and the entry is left as it was.
void addFile(const std::string& path, int64_t bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    if (ftruncate(fd, bytes) != 0) abort();
    close(fd);
}

// O_NOFOLLOW matters here: a drawn entry named file_tree.txt may already be a link to a file in
// `outside`, and writing through it would change the folder the test guards.
void writeBytes(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) abort();
    close(fd);
}

const Work& work() {
    static const Work w = [] {
        Work made;
        const std::string pattern = test::makeTempDir("bandrec_run_fuzz");
        made.base = pattern;
        made.root = pattern + "/r";
        made.outside = pattern + "/outside";
        mkdir(made.outside.c_str(), 0755);
        mkdir((made.outside + "/od").c_str(), 0755);
        // Small files: the fingerprint reads them after every run.
        writeBytes(made.outside + "/BRLog_PS_1.dmp", "keep");
        writeBytes(made.outside + "/BRLog_PS_1.dmp.dmp", "keep");
        writeBytes(made.outside + "/od/BRLog_L1_2.bin", "keep");
        // This index names a file in `outside`, so a run that went through a link and obeyed it
        // would change the fingerprint.
        writeBytes(made.outside + "/od/file_tree.txt", made.outside + "/BRLog_PS_1.dmp.dmp\r");
        // Taken after the last write, or the first input would already seem to have changed the
        // folder.
        made.outsideFingerprint = test::fingerprintTree(made.outside);
        return made;
    }();
    return w;
}

void fail(const char* what, const std::string& path) {
    fprintf(stderr, "%s: %s\n", what, path.c_str());
    abort();
}

}  // namespace
}  // namespace bandrec

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bandrec;
    const Work& w = work();
    // FTW_DEPTH visits a folder after its contents, so remove() finds it empty. FTW_PHYS keeps the
    // walk from following links into `outside`. On the first input there is no root yet, and the
    // failure is ignored.
    nftw(w.root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (mkdir(w.root.c_str(), 0755) != 0) abort();

    FuzzedDataProvider input(data, size);
    std::vector<std::string> folders;
    const int folderCount = input.ConsumeIntegralInRange(1, 5);
    for (int i = 0; i < folderCount; ++i) {
        // The first folder goes under the root; testing for empty first also keeps size() - 1 from
        // wrapping round.
        const std::string parent =
                folders.empty() || input.ConsumeBool()
                        ? w.root
                        : folders[input.ConsumeIntegralInRange<size_t>(0, folders.size() - 1)];
        const std::string folder = parent + "/" + fuzz::pickName(input, i);
        // A name already taken is skipped, so `folders` holds only folders that were really made.
        if (mkdir(folder.c_str(), 0755) != 0) continue;
        folders.push_back(folder);
        const int fileCount = input.ConsumeIntegralInRange(0, 4);
        for (int j = 0; j < fileCount; ++j) {
            const std::string file = folder + "/" + fuzz::pickName(input, j);
            switch (input.ConsumeIntegralInRange(0, 5)) {
                case 0:
                    symlink((w.outside + "/BRLog_PS_1.dmp").c_str(), file.c_str());
                    break;
                case 1:
                    symlink(w.outside.c_str(), file.c_str());
                    break;
                case 2:
                    // Resolved from the link's own folder: in r/F1 it reaches outside/od, but in
                    // r/F1/EE it points to r/outside/od.
                    symlink("../../outside/od", file.c_str());
                    break;
                default:
                    addFile(file, input.ConsumeIntegralInRange(0, 40) * kTenthMBytes);
            }
        }
        if (input.ConsumeBool())
            writeBytes(folder + "/file_tree.txt",
                       fuzz::pickIndex(input, w.root, folder, w.outside));
    }
    if (input.ConsumeBool()) symlink(w.outside.c_str(), (w.root + "/L").c_str());
    writeBytes(w.root + "/file_tree.txt", fuzz::pickIndex(input, w.root, w.root, w.outside));
    // An input that has run out yields the lowest value, here a recycle size of 0.
    const int recycleSize = input.ConsumeIntegralInRange(0, 20);

    const std::vector<std::string> before = test::listTree(w.root);
    std::set<std::string> beforeFiles;
    for (const std::string& relative : before) {
        struct stat st;
        const std::string path = w.root + "/" + relative;
        // lstat makes a link count as an entry of its own, whatever its target. Folders are left
        // out, so they may vanish without a removal line.
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) beforeFiles.insert(path);
    }

    // Lines left from the previous input could otherwise vouch for a file that vanished in this
    // one.
    test::resetEvents();
    {
        test::RecordedPausesScope instant;
        recyleLogPath(w.root.c_str(), recycleSize);
    }

    static const std::string kListed = "removeFileAndGetSize Remove File:";
    static const std::string kTree = "clearLogs Remove File:";
    std::set<std::string> named;
    for (const test::Event& record : test::events()) {
        std::string path;
        // Matching the format and not the text keeps a path that contains these words from passing
        // as a removal line.
        if (record.format == kListed + "%s") {
            path = record.text.substr(kListed.size());
        } else if (record.format == kTree + "%s.") {
            // The last character is the format's full stop: for "/t/r/a" the text has 22 + 6 + 1
            // characters, and 6 are kept.
            path = record.text.substr(kTree.size(), record.text.size() - kTree.size() - 1);
        } else {
            continue;
        }
        if (!isStrictlyBeneath(w.root, path)) fail("removal line outside the root", path);
        named.insert(fuzz::normalised(path));
    }

    if (test::fingerprintTree(w.outside) != w.outsideFingerprint)
        fail("outside changed", w.outside);
    // Checked one way only: a removal line for a file that is still there passes, while a vanished
    // file without one aborts.
    for (const std::string& path : beforeFiles) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) continue;
        // The records show a name's control bytes escaped.
        if (named.count(fuzz::normalised(escapeControlBytes(path))) == 0)
            fail("gone without a removal line", path);
    }
    return 0;
}
