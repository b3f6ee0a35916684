#include "plan/plan_report.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "common/json_writer.h"
#include "common/shown_text.h"
#include "common/tree_size.h"
#include "fs/file_system.h"
#include "fs/unique_fd.h"
#include "index/folder_index_reader.h"

namespace bandrec::tools {
namespace {

// Every entry beneath the folder `dir` opened, whose path is `path`, on device `dev`, that is not
// a directory: links not followed, nothing inside a mount point. Each folder is opened from the
// one above it, so the listing is linear in the tree's depth.
void listFiles(unique_fd dir, const std::string& path, DeviceNumber dev,
               std::vector<std::string>* files) {
    UniqueDir listing = directoryStreamOf(std::move(dir));
    if (!listing) return;
    const int dirFd = dirfd(listing.get());
    while (struct dirent* entry = readdir(listing.get())) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        struct stat st;
        bool mountRoot = false;
        if (posixFileSystem().statMountAt(dirFd, name, &st, &mountRoot, AT_SYMLINK_NOFOLLOW) < 0) {
            continue;
        }
        const std::string child = path + "/" + name;
        if (!S_ISDIR(st.st_mode)) {
            files->push_back(child);
        } else if (!isMountBeneath(st, mountRoot, dev)) {
            const int fd = openat(dirFd, name, kFolderFlags);
            if (fd >= 0) listFiles(unique_fd(fd), child, deviceOf(st), files);
        }
    }
}

void listFiles(const std::string& folder, std::vector<std::string>* files) {
    unique_fd fd(open(folder.c_str(), kFolderFlags));
    struct stat st;
    if (!fd.ok() || fstat(fd.get(), &st) != 0) return;
    listFiles(std::move(fd), folder, deviceOf(st), files);
}

// Whether `folder` holds an entry whose name holds ".bin", as the run's own test for deferring a
// folder to pass 4 asks.
bool holdsBin(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (struct dirent* entry = readdir(dir)) {
        if ((found = strstr(entry->d_name, ".bin") != nullptr)) break;
    }
    closedir(dir);
    return found;
}

std::string typeOf(const std::string& path) {
    int type = findLogType(path.substr(path.rfind('/') + 1));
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

FolderPlan planFolder(const std::string& folder, const std::string& kind,
                      const std::vector<PlannedRemoval>& removals) {
    FolderPlan plan;
    plan.folder = folder;
    plan.kind = kind;
    plan.tenthMBefore = treeTenthM(folder);
    std::set<std::string> removed;
    for (const PlannedRemoval& removal : removals) {
        if (removal.directory && removal.path == folder) plan.whole = true;
        if (removal.directory || !beneath(removal.path, folder)) continue;
        removed.insert(removal.path);
        plan.tenthMRemoved += removal.bytes / kTenthMBytes;
        ++countFor(&plan.types, typeOf(removal.path)).removed;
    }
    std::vector<std::string> files;
    listFiles(folder, &files);
    for (const std::string& file : files) {
        if (removed.count(file) == 0) ++countFor(&plan.types, typeOf(file)).kept;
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
               int64_t tenthMNow) {
    Plan plan;
    plan.root = root;
    plan.pastGate = pastGate;
    plan.needM = needM;
    plan.tenthMNow = tenthMNow >= 0 ? tenthMNow : treeTenthM(root);
    plan.recycleSizeM = plan.nowM() - needM;
    for (const PlannedRemoval& removal : removals) {
        if (!removal.directory) plan.tenthMRemoved += removal.bytes / kTenthMBytes;
    }
    // Enough is at least 11 M and at least the need, as the run counts it.
    const int64_t removedM = plan.tenthMRemoved / 10;
    plan.budgetMet = pastGate && removedM >= 11 && removedM >= needM;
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
            if (deferred.count(folder) > 0 || running.count(folder) > 0 || !holdsBin(folder)) {
                continue;
            }
            deferred.insert(folder);
            bin.push_back(folder);
        }
    }
    for (const std::string& folder : lists.normal) {
        if (deferred.count(folder) == 0)
            plan.folders.push_back(planFolder(folder, "normal", removals));
    }
    for (const std::string& folder : lists.tree) {
        if (deferred.count(folder) == 0)
            plan.folders.push_back(planFolder(folder, "tree", removals));
    }
    for (const std::string& folder : lists.running) {
        plan.folders.push_back(planFolder(folder, "running", removals));
    }
    for (const std::string& folder : bin) {
        plan.folders.push_back(planFolder(folder, ".bin", removals));
    }
    for (const std::string& folder : lists.ee) {
        plan.folders.push_back(planFolder(folder, "EE", removals));
    }
    for (const PlannedRemoval& removal : removals) {
        RemovalPlan entry{removal, 0};
        for (const FolderPlan& folder : plan.folders) {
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
           std::to_string(plan.needM) + " M, at least 11 M); the run takes " +
           seconds(plan.pauseMicros) + " s of pauses\n";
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
