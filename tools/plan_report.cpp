/*
 * Turns the record of a finished dry run into a plan per folder and writes that plan as text.
 * passLists copies the folder lists out of the run, buildPlan joins them with the recorded
 * removals, and formatPlan only reads the result. Removals are matched to folders by comparing
 * paths as text. Sizes and kept files are read from the disk when the plan is built, so the disk
 * must still be as it was before the run; after a real run the numbers would be wrong.
 */
#include "plan_report.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "index/folder_index_reader.h"
#include "tree_size.h"

namespace bandrec::tools {
namespace {

// Every entry beneath `folder` that is not a directory, links not followed.
void listFiles(const std::string& folder, std::vector<std::string>* files) {
    // A folder that cannot be opened adds no files, and the walk goes on with the rest.
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st;
        // lstat looks at a link itself, so a link to a folder is listed as a file and not entered.
        // An entry that cannot be read is left out.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            listFiles(path, files);
        } else {
            files->push_back(path);
        }
    }
    closedir(dir);
}

// Looks at the last part of the path only. Without a slash rfind gives npos, and adding 1 wraps it
// to 0, so the whole text is used.
std::string typeOf(const std::string& path) {
    int type = findLogType(path.substr(path.rfind('/') + 1));
    return type < 0 ? "other" : kLogTypeNames[type];
}

// The slash check keeps neighbours apart: /r/AB/x starts with /r/A but is not beneath it. The
// folder itself does not count, and `folder` must come without a slash at its end.
bool beneath(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Adds the type with zero counts when it is new. The reference holds only until the next type is
// added, as the vector may move, so callers use it at once.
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
        // Each file is converted on its own, just as buildPlan does for its total, so that the
        // folder sums and the total agree.
        plan.tenthMRemoved += removal.bytes / kTenthMBytes;
        ++countFor(&plan.types, typeOf(removal.path)).removed;
    }
    std::vector<std::string> files;
    listFiles(folder, &files);
    for (const std::string& file : files) {
        // After a dry run the removed files are still on the disk and turn up in this walk;
        // without the set they would count as kept too.
        if (removed.count(file) == 0) ++countFor(&plan.types, typeOf(file)).kept;
    }
    // Types were added in the order of removals and folder listings; sorting by name makes the
    // output steady.
    std::sort(plan.types.begin(), plan.types.end(),
              [](const TypeCount& a, const TypeCount& b) { return a.type < b.type; });
    return plan;
}

// Splits tenths into whole M and one decimal: 123 becomes "12.3 M". Meant for values of 0 or more.
std::string megabytes(int64_t tenthM) {
    char text[32];
    snprintf(text, sizeof(text), "%lld.%lld M", static_cast<long long>(tenthM / 10),
             static_cast<long long>(tenthM % 10));
    return text;
}

}  // namespace

Plan buildPlan(const std::string& root, const PassLists& lists,
               const std::vector<PlannedRemoval>& removals, int needM, bool pastGate) {
    Plan plan;
    plan.pastGate = pastGate;
    plan.needM = needM;
    plan.tenthMNow = treeTenthM(root);
    for (const PlannedRemoval& removal : removals) {
        if (!removal.directory) plan.tenthMRemoved += removal.bytes / kTenthMBytes;
    }
    // Enough is at least 11 M and at least the need, as the run counts it.
    const int64_t removedM = plan.tenthMRemoved / 10;
    // Whole M count here: 109 tenths are 10 M and miss the budget even with a need of 5, while 110
    // tenths are 11 M and meet a need of up to 11.
    plan.budgetMet = pastGate && removedM >= 11 && removedM >= needM;
    // Below the gate the plan has its totals but no folders.
    if (!pastGate) return plan;

    // A folder in the bin list may also stand in the normal or tree list; it is passed over there,
    // so its files are counted once.
    const std::set<std::string> deferred(lists.bin.begin(), lists.bin.end());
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
    for (const std::string& folder : lists.bin) {
        plan.folders.push_back(planFolder(folder, ".bin", removals));
    }
    for (const std::string& folder : lists.ee) {
        plan.folders.push_back(planFolder(folder, "EE", removals));
    }
    return plan;
}

std::string formatPlan(const Plan& plan) {
    std::string out;
    if (plan.pastGate) {
        for (const FolderPlan& folder : plan.folders) {
            out += folder.folder + "  [" + folder.kind + "]  size " +
                   megabytes(folder.tenthMBefore) + ", remove " + megabytes(folder.tenthMRemoved) +
                   (folder.whole ? ", the folder goes whole\n" : "\n");
            // A folder without files gets its heading line alone.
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
           megabytes(plan.tenthMRemoved) + "; ";
    if (!plan.pastGate) {
        out += "nothing to clear\n";
    } else {
        out += std::string("budget ") + (plan.budgetMet ? "met" : "not met") + " (need " +
               std::to_string(plan.needM) + " M, at least 11 M)\n";
    }
    return out;
}

PassLists passLists(const bandrec_clear_log& run) {
    auto strings = [](const PathList& list) {
        return std::vector<std::string>(list.begin(), list.end());
    };
    // The values fill PassLists by position and all have the same type, so a swapped pair would
    // compile and mislabel folders. Keep the order of the struct's fields.
    return {strings(run.mNormalFolderArray), strings(run.mTreeFolderArray),
            strings(run.mRunningArray), strings(run.mNormalContainBin),
            strings(run.mEEFolderArray)};
}

}  // namespace bandrec::tools
