#include "check/freeable_figure.h"

#include <set>
#include <vector>

#include "check/no_link_file_system.h"
#include "driver/recycle_entry.h"
#include "fs/dry_run_file_system.h"
#include "fs/units.h"
#include "check/pass_lists.h"

namespace bandrec::tools {
namespace {

// A recycle size below every root's size: the need is the whole root and 1 M more, which no run
// can remove, so the run goes through every pass to its end.
constexpr int kNeverMet = -1;

bool holds(const std::string& folder, const std::string& path) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

}  // namespace

FreeableFigure measureFreeable(const std::string& root, FileSystem& base) {
    DryRunFileSystem dryRun(root, base);
    // The removals, kept as runs of files of one folder, the order the run made them in: as
    // many as the folders the passes visit, not as the files.
    struct FolderRun {
        std::string folder;
        int64_t tenthM = 0;
    };
    std::vector<FolderRun> runs;
    dryRun.observeRemovals([&](const PlannedRemoval& removal) {
        if (removal.directory) return;
        const std::string folder = removal.path.substr(0, removal.path.rfind('/'));
        if (runs.empty() || runs.back().folder != folder) runs.push_back({folder, 0});
        runs.back().tenthM += bytesToTenthM(removal.bytes);
    });
    NoLinkFileSystem fileSystem(root, dryRun);
    FreeableFigure figure;
    std::vector<std::string> passes[5];
    runRecycle(root.c_str(), kNeverMet, fileSystem, [&](const bandrec_clear_log& run) {
        PassLists lists = passLists(run);
        // Folders deferred for ".bin" entries are cleared in pass 4, not where they were met.
        const std::set<std::string> deferred(lists.bin.begin(), lists.bin.end());
        for (const std::string& folder : lists.normal) {
            if (deferred.count(folder) == 0) passes[0].push_back(folder);
        }
        for (const std::string& folder : lists.tree) {
            if (deferred.count(folder) == 0) passes[1].push_back(folder);
        }
        passes[2] = std::move(lists.running);
        passes[3] = std::move(lists.bin);
        passes[4] = std::move(lists.ee);
    });

    int64_t* const byPass[5] = {&figure.normalTenthM, &figure.treeTenthM, &figure.runningTenthM,
                                &figure.binTenthM, &figure.eeTenthM};
    // The passes run in order, each to its end, so the removals fall into five runs, one per
    // pass: a file goes with the first pass from the current one on that visits a folder holding
    // it, or else with the current one.
    size_t current = 0;
    for (const FolderRun& run : runs) {
        // Any path in the run's folder is held by the same folders as each of its files.
        const std::string path = run.folder + "/";
        for (size_t pass = current; pass < 5; ++pass) {
            bool found = false;
            for (const std::string& folder : passes[pass]) {
                if ((found = holds(folder, path + "."))) break;
            }
            if (found) {
                current = pass;
                break;
            }
        }
        *byPass[current] += run.tenthM;
    }
    return figure;
}

}  // namespace bandrec::tools
