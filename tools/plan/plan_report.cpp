#include "plan/plan_report.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

#include "common/json_writer.h"
#include "common/root_spelling.h"
#include "common/shown_text.h"
#include "common/tenth_m.h"
#include "common/tool_output.h"
#include "common/tree_size.h"
#include "common/tree_walk.h"
#include "fs/directory_entries.h"
#include "fs/file_system.h"
#include "fs/open_folder_chain.h"
#include "fs/unique_fd.h"
#include "index/folder_index_reader.h"
#include "platform/log.h"
#include "platform/vtlog.h"
#include "platform/vtlog_filter.h"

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

// Strictly inside: the folder itself does not count. The slash test keeps "/log/A1/x" out of
// "/log/A". `folder` must come without a final slash, or the separator is looked for one place too
// far.
bool beneath(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Finds or appends the row for `type`. The reference points into the vector, so use it before the
// next call, which may move the rows.
TypeCount& countFor(std::vector<TypeCount>* types, const std::string& type) {
    for (TypeCount& count : *types) {
        if (count.type == type) return count;
    }
    types->push_back({type, 0, 0});
    return types->back();
}

// The size and the kept files of `plan.folder`, read beneath the root; `removed` are the paths the
// run removes from it.
void readFolder(BeneathRoot& disk, const std::set<std::string, std::less<>>& removed,
                FolderPlan* plan) {
    unique_fd dir;
    const OpenFolderChain::Target::Result opened = disk.open(plan->folder, &dir);
    if (opened == OpenFolderChain::Target::kRefused) {
        plan->refused = true;
        return;
    }
    if (opened != OpenFolderChain::Target::kFound) return;
    // Files deeper than the run's paths reach are kept too, and are listed.
    std::string path;
    plan->tenthMBefore = walkTree(
            disk.fileSystem(), std::move(dir), plan->folder, true,
            [&](const TreeEntry& entry) {
                if (entry.folder) return;
                // A path the run cannot form is none of its removals.
                if (!removed.empty() && !entry.folderPath.empty()) {
                    path.assign(entry.folderPath).append("/").append(entry.name);
                    if (removed.count(path) > 0) return;
                }
                ++countFor(&plan->types, typeOf(entry.name)).kept;
            },
            disk.memo());
}

// The folder of the root that holds `path` (the root's entry on the way to it), or, for a path
// not spelled beneath the root as given, the folder that holds it.
std::string folderOf(const std::string& root, const std::string& path) {
    if (beneath(path, root)) {
        const size_t end = path.find('/', root.size() + 1);
        return end == std::string::npos ? path : path.substr(0, end);
    }
    return path.substr(0, path.rfind('/'));
}

// The folder kind that the pass `pass` (1 to 5) clears.
const char* kindOf(int pass) {
    static const char* const kKinds[] = {"normal", "tree", "running", ".bin", "EE"};
    return pass >= 1 && pass <= 5 ? kKinds[pass - 1] : "other";
}

// The pauses of the real run, made of what the dry run told: a second before it reads the top
// index, which every run past the gate does, and half a second after every removal of a file it
// tries. Near enough: when a removal walk meets the budget, its last removal takes no pause.
int64_t pauseMicrosOf(const RecycleResult& result) {
    if (result.needM <= 0) return 0;
    return 1000000 + (int64_t{result.filesRemoved} + result.removalsFailed) * 500000;
}

// Cuts to a tenth without rounding: 12345678 microseconds print as "12.3".
std::string seconds(int64_t micros) {
    char text[32];
    snprintf(text, sizeof(text), "%lld.%lld", static_cast<long long>(micros / 1000000),
             static_cast<long long>(micros % 1000000 / 100000));
    return text;
}

}  // namespace

bool planRootSpelledAsIndex(const std::string& root, std::string* error) {
    const RootSpelling spelling = checkRootSpelling(root);
    if (!spelling.mismatched()) return true;
    // The message quotes a line of the top index.
    *error = shownText(rootSpellingMessage(spelling)) + " (or use --force)";
    return false;
}

Plan buildPlan(const std::string& root, int recycleSizeM, const DryRunPlan& run,
               FileSystem& fileSystem) {
    Plan plan;
    plan.root = root;
    plan.recycleSizeM = recycleSizeM;
    plan.tenthMNow = run.result.sizeTenthM;
    plan.needM = run.result.needM;
    plan.pastGate = run.result.needM > 0;
    plan.tenthMRemoved = run.result.freedTenthM;
    plan.budgetMet = run.result.status == RecycleStatus::kNothingToDo ||
                     run.result.status == RecycleStatus::kNeedMet;
    plan.pauseMicros = pauseMicrosOf(run.result);
    plan.removals = run.removals;
    if (!plan.pastGate) return plan;

    // A row for each run of removals that one pass makes in one folder of the root.
    std::vector<std::set<std::string, std::less<>>> removed;
    int pass = 0;
    for (const PlannedRemoval& removal : run.removals) {
        const std::string folder = folderOf(root, removal.path);
        if (plan.folders.empty() || removal.pass != pass || plan.folders.back().folder != folder) {
            pass = removal.pass;
            plan.folders.push_back({});
            plan.folders.back().folder = folder;
            plan.folders.back().kind = kindOf(pass);
            removed.emplace_back();
        }
        FolderPlan& row = plan.folders.back();
        if (removal.isFolder) {
            if (removal.path == folder) row.whole = true;
            continue;
        }
        removed.back().insert(removal.path);
        row.tenthMRemoved += removal.tenthM;
        const size_t slash = removal.path.rfind('/');
        ++countFor(&row.types, typeOf(std::string_view(removal.path).substr(slash + 1))).removed;
    }
    BeneathRoot disk(fileSystem, root);
    for (size_t i = 0; i < plan.folders.size(); ++i) {
        FolderPlan& row = plan.folders[i];
        // A folder of a root spelled otherwise (--force) is the run's to reach, not the table's.
        if (beneath(row.folder, root)) {
            readFolder(disk, removed[i], &row);
        } else {
            row.refused = true;
        }
        std::sort(row.types.begin(), row.types.end(),
                  [](const TypeCount& a, const TypeCount& b) { return a.type < b.type; });
    }
    return plan;
}

std::string formatPlan(const Plan& plan) {
    std::string out;
    if (plan.pastGate) {
        for (const FolderPlan& folder : plan.folders) {
            out += shownText(folder.folder) + "  [" + folder.kind + "]  ";
            out += folder.refused ? "not read: not beneath the root as given"
                                  : "size " + tenthMWithUnit(folder.tenthMBefore);
            out += ", remove " + tenthMWithUnit(folder.tenthMRemoved) +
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
    out += "size now " + tenthMWithUnit(plan.tenthMNow) + ", after " + tenthMWithUnit(after) +
           ", freed " + tenthMWithUnit(plan.tenthMRemoved) +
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
    for (const PlannedRemoval& removal : plan.removals) {
        removals.push_back(JsonObject()
                                   .add("path", removal.path)
                                   .add("directory", removal.isFolder)
                                   .add("size_tenth_m", removal.tenthM)
                                   .add("pass", removal.pass));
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

std::string formatPlanList(const Plan& plan) {
    // One line each, whatever the names hold.
    std::string out;
    for (const PlannedRemoval& removal : plan.removals) out += shownText(removal.path) + "\n";
    return out;
}

std::string formatPlanLog(const DryRunPlan& run, const char* tags) {
    // The records the real run would print under the same filter.
    const int32_t threshold = vtlogThreshold(tags, kLogTag);
    std::string out;
    for (const PlannedRecord& record : run.records) {
        if (record.priority < threshold) continue;
        out.append(1, vtlogPriorityLetter(record.priority))
                .append(" ")
                .append(kLogTag)
                .append(": ")
                .append(record.text)
                .append("\n");
    }
    return out;
}

int showPlan(const char* tool, const std::string& root, int recycleSizeM, bool force,
             PlanOutput output, const std::string& logTags) {
    auto fail = [&](const std::string& message) {
        fprintf(stderr, "%s: %s\n", tool, message.c_str());
        return kExitFailure;
    };
    std::string error;
    if (!checkLogRoot(root, &error)) return fail(error);
    if (!force && !planRootSpelledAsIndex(root, &error)) return fail(error);
    // The library's dry run, which for a root that fits is the size gate's walk alone.
    PlanRequest request;
    request.acceptOtherSpelling = force;
    request.keepRecords = output == PlanOutput::kLog;
    const DryRunPlan run = planRecycle(root, recycleSizeM, request);
    if (run.result.status == RecycleStatus::kInvalidSize) {
        return fail("recycle size " + std::to_string(recycleSizeM) +
                    " M refused: a root cannot keep less than 0 M");
    }
    const Plan plan = buildPlan(root, recycleSizeM, run);
    switch (output) {
        case PlanOutput::kLog:
            writeOutput(formatPlanLog(
                    run, logTags.empty() ? getenv("ANDROID_LOG_TAGS") : logTags.c_str()));
            break;
        case PlanOutput::kList:
            writeOutput(formatPlanList(plan));
            break;
        case PlanOutput::kJson:
            writeOutput(formatPlanJson(plan));
            break;
        case PlanOutput::kTable:
            writeOutput(formatPlan(plan));
            break;
    }
    return finishOutput(tool, plan.stillOverM() > 0 ? kExitStillOver : 0);
}

}  // namespace bandrec::tools
