#include "plan/plan_report.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

#include "common/json_writer.h"
#include "common/shown_text.h"
#include "common/tree_size.h"
#include "common/tree_walk.h"
#include "fs/directory_entries.h"
#include "fs/file_system.h"
#include "fs/open_folder_chain.h"
#include "fs/unique_fd.h"
#include "index/folder_index_reader.h"

namespace bandrec::tools {
namespace {

// Reads the folders of the table as the run reaches them: through the root's descriptor and a
// chain of open folders, component by component, never through a link or into another mount. A
// folder the run refuses (named outside the root, through a link, with "..") is refused here
// too, and nothing of it is read.
class BeneathRoot {
  public:
    BeneathRoot(FileSystem& fileSystem, const std::string& root)
        : mFileSystem(fileSystem), mRoot(root), mChain(fileSystem) {}

    FileSystem& fileSystem() { return mFileSystem; }
    DeepTreeMemo* memo() { return &mMemo; }

    // Opens `folder` as the run opens a folder of a pass.
    OpenFolderChain::Target::Result open(const std::string& folder, unique_fd* dir) {
        return mChain.openFolder(mRoot, folder, dir);
    }

    // The root's size, measured through its descriptor.
    int64_t rootTenthM() {
        if (mChain.openRoot(mRoot) < 0) return 0;
        int fd = mFileSystem.openAt(mChain.rootFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return 0;
        return walkTree(mFileSystem, unique_fd(fd), mRoot, false, nullptr);
    }

    // Whether `folder` holds an entry whose name holds ".bin", as the run's own test for
    // deferring a folder to pass 4 asks; a folder the run refuses holds none.
    bool holdsBin(const std::string& folder) {
        unique_fd dir;
        if (open(folder, &dir) != OpenFolderChain::Target::kFound) return false;
        DirectoryEntries entries(mFileSystem, std::move(dir));
        DirEntry entry;
        while (entries.next(&entry)) {
            if (entry.name.find(".bin") != std::string_view::npos) return true;
        }
        return false;
    }

  private:
    FileSystem& mFileSystem;
    const std::string& mRoot;
    OpenFolderChain mChain;
    DeepTreeMemo mMemo;  // nested folders walk what lies past the path limit once
};

std::string typeOf(std::string_view name) {
    int type = findLogType(name);
    return type < 0 ? "other" : kLogTypeNames[type];
}

bool beneath(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

TypeCount& countFor(std::vector<TypeCount>* types, const std::string& type) {
    for (TypeCount& count : *types) {
        if (count.type == type) return count;
    }
    types->push_back({type, 0, 0});
    return types->back();
}

FolderPlan planFolder(BeneathRoot& disk, const std::string& folder, const std::string& kind,
                      const std::vector<PlannedRemoval>& removals) {
    FolderPlan plan;
    plan.folder = folder;
    plan.kind = kind;
    unique_fd dir;
    const OpenFolderChain::Target::Result opened = disk.open(folder, &dir);
    if (opened == OpenFolderChain::Target::kRefused) {
        plan.refused = true;
        return plan;
    }
    std::set<std::string, std::less<>> removed;
    for (const PlannedRemoval& removal : removals) {
        if (removal.directory && removal.path == folder) plan.whole = true;
        if (removal.directory || !beneath(removal.path, folder)) continue;
        removed.insert(removal.path);
        plan.tenthMRemoved += removal.bytes / kTenthMBytes;
        const size_t slash = removal.path.rfind('/');
        ++countFor(&plan.types, typeOf(std::string_view(removal.path).substr(slash + 1))).removed;
    }
    if (opened == OpenFolderChain::Target::kFound) {
        // Files deeper than the run's paths reach are kept too, and are listed.
        std::string path;
        plan.tenthMBefore = walkTree(
                disk.fileSystem(), std::move(dir), folder, true,
                [&](const TreeEntry& entry) {
                    if (entry.folder) return;
                    // A path the run cannot form is none of its removals.
                    if (!removed.empty() && !entry.folderPath.empty()) {
                        path.assign(entry.folderPath).append("/").append(entry.name);
                        if (removed.count(path) > 0) return;
                    }
                    ++countFor(&plan.types, typeOf(entry.name)).kept;
                },
                disk.memo());
    }
    std::sort(plan.types.begin(), plan.types.end(),
              [](const TypeCount& a, const TypeCount& b) { return a.type < b.type; });
    return plan;
}

// The pass (1 to 5) that walks folders of `kind`.
int passOf(const std::string& kind) {
    static const char* const kKinds[] = {"normal", "tree", "running", ".bin", "EE"};
    for (int i = 0; i < 5; ++i) {
        if (kind == kKinds[i]) return i + 1;
    }
    return 0;
}

std::string seconds(int64_t micros) {
    char text[32];
    snprintf(text, sizeof(text), "%lld.%lld", static_cast<long long>(micros / 1000000),
             static_cast<long long>(micros % 1000000 / 100000));
    return text;
}

std::string megabytes(int64_t tenthM) {
    char text[32];
    snprintf(text, sizeof(text), "%lld.%lld M", static_cast<long long>(tenthM / 10),
             static_cast<long long>(tenthM % 10));
    return text;
}

}  // namespace

Plan buildPlan(const std::string& root, const PassLists& lists,
               const std::vector<PlannedRemoval>& removals, int needM, bool pastGate,
               int64_t tenthMNow, FileSystem& fileSystem) {
    BeneathRoot disk(fileSystem, root);
    Plan plan;
    plan.root = root;
    plan.pastGate = pastGate;
    plan.needM = needM;
    plan.tenthMNow = tenthMNow >= 0 ? tenthMNow : disk.rootTenthM();
    plan.recycleSizeM = plan.nowM() - needM;
    for (const PlannedRemoval& removal : removals) {
        if (!removal.directory) plan.tenthMRemoved += removal.bytes / kTenthMBytes;
    }
    // Enough is at least kMinimumClearM and at least the need, as the run counts it.
    const int64_t removedM = plan.tenthMRemoved / kTenthMPerM;
    plan.budgetMet = pastGate && removedM >= kMinimumClearM && removedM >= needM;
    if (!pastGate) {
        for (const PlannedRemoval& removal : removals) plan.removals.push_back({removal, 0});
        return plan;
    }

    // A folder the run deferred for its ".bin" entries is shown in pass 4, where it is cleared;
    // so is one it would have deferred had it come to it before enough was freed.
    std::set<std::string> deferred(lists.bin.begin(), lists.bin.end());
    const std::set<std::string> running(lists.running.begin(), lists.running.end());
    std::vector<std::string> bin = lists.bin;
    for (const std::vector<std::string>* list : {&lists.normal, &lists.tree}) {
        for (const std::string& folder : *list) {
            if (deferred.count(folder) > 0 || running.count(folder) > 0 || !disk.holdsBin(folder)) {
                continue;
            }
            deferred.insert(folder);
            bin.push_back(folder);
        }
    }
    for (const std::string& folder : lists.normal) {
        if (deferred.count(folder) == 0)
            plan.folders.push_back(planFolder(disk, folder, "normal", removals));
    }
    for (const std::string& folder : lists.tree) {
        if (deferred.count(folder) == 0)
            plan.folders.push_back(planFolder(disk, folder, "tree", removals));
    }
    for (const std::string& folder : lists.running) {
        plan.folders.push_back(planFolder(disk, folder, "running", removals));
    }
    for (const std::string& folder : bin) {
        plan.folders.push_back(planFolder(disk, folder, ".bin", removals));
    }
    for (const std::string& folder : lists.ee) {
        plan.folders.push_back(planFolder(disk, folder, "EE", removals));
    }
    for (const PlannedRemoval& removal : removals) {
        RemovalPlan entry{removal, 0};
        for (const FolderPlan& folder : plan.folders) {
            if (folder.refused) continue;
            if (removal.path == folder.folder || beneath(removal.path, folder.folder)) {
                entry.pass = passOf(folder.kind);
                break;
            }
        }
        plan.removals.push_back(entry);
    }
    return plan;
}

std::string formatPlan(const Plan& plan) {
    std::string out;
    if (plan.pastGate) {
        for (const FolderPlan& folder : plan.folders) {
            if (folder.refused) {
                out += shownText(folder.folder) + "  [" + folder.kind +
                       "]  refused: outside log root, not read\n";
                continue;
            }
            out += shownText(folder.folder) + "  [" + folder.kind + "]  size " +
                   megabytes(folder.tenthMBefore) + ", remove " + megabytes(folder.tenthMRemoved) +
                   (folder.whole ? ", the folder goes whole\n" : "\n");
            if (folder.types.empty()) continue;
            out += "    removed/kept:";
            for (const TypeCount& type : folder.types) {
                out += " " + type.type + " " + std::to_string(type.removed) + "/" +
                       std::to_string(type.kept);
            }
            out += "\n";
        }
    }
    const int64_t after = plan.tenthMNow - plan.tenthMRemoved;
    out += "size now " + megabytes(plan.tenthMNow) + ", after " + megabytes(after) + ", freed " +
           megabytes(plan.tenthMRemoved) +
           "; in whole M, as the size gate counts: " + std::to_string(plan.nowM()) + " M now, " +
           std::to_string(plan.afterM()) + " M after, recycle size " +
           std::to_string(plan.recycleSizeM) + " M";
    if (plan.stillOverM() > 0) out += ", still " + std::to_string(plan.stillOverM()) + " M over";
    if (!plan.pastGate) {
        out += "; nothing to clear\n";
        return out;
    }
    out += std::string("; budget ") + (plan.budgetMet ? "met" : "not met") + " (need " +
           std::to_string(plan.needM) + " M, at least " + std::to_string(kMinimumClearM) +
           " M); the run takes " + seconds(plan.pauseMicros) + " s of pauses\n";
    return out;
}

std::string formatPlanJson(const Plan& plan) {
    std::vector<JsonObject> folders;
    for (const FolderPlan& folder : plan.folders) {
        JsonObject types;
        for (const TypeCount& type : folder.types) {
            types.add(type.type, JsonObject().add("removed", type.removed).add("kept", type.kept));
        }
        folders.push_back(JsonObject()
                                  .add("path", folder.folder)
                                  .add("class", folder.kind)
                                  .add("size_tenth_m", folder.tenthMBefore)
                                  .add("removed_tenth_m", folder.tenthMRemoved)
                                  .add("whole", folder.whole)
                                  .add("refused", folder.refused)
                                  .add("types", types));
    }
    std::vector<JsonObject> removals;
    for (const RemovalPlan& entry : plan.removals) {
        removals.push_back(JsonObject()
                                   .add("path", entry.removal.path)
                                   .add("directory", entry.removal.directory)
                                   .add("size_tenth_m", entry.removal.bytes / kTenthMBytes)
                                   .add("pass", entry.pass));
    }
    return JsonObject()
            .add("root", plan.root)
            .add("recycle_size_m", plan.recycleSizeM)
            .add("size_m", plan.nowM())
            .add("size_tenth_m", plan.tenthMNow)
            .add("after_m", plan.afterM())
            .add("after_tenth_m", plan.tenthMNow - plan.tenthMRemoved)
            .add("freed_tenth_m", plan.tenthMRemoved)
            .add("need_m", plan.needM)
            .add("past_gate", plan.pastGate)
            .add("budget_met", plan.budgetMet)
            .add("still_over_m", plan.stillOverM())
            .addTenths("seconds", plan.pauseMicros / 100000)
            .add("folders", folders)
            .add("removals", removals)
            .document();
}

PassLists passLists(const bandrec_clear_log& run) {
    auto strings = [](const PathList& list) {
        return std::vector<std::string>(list.begin(), list.end());
    };
    return {strings(run.mNormalFolderArray), strings(run.mTreeFolderArray),
            strings(run.mRunningArray), strings(run.mNormalContainBin),
            strings(run.mEEFolderArray)};
}

}  // namespace bandrec::tools
