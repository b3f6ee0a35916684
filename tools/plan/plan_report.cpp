#include "plan/plan_report.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "common/tree_size.h"
#include "index/folder_index_reader.h"

namespace bandrec::tools {
namespace {

// Every entry beneath `folder` that is not a directory, links not followed.
void listFiles(const std::string& folder, std::vector<std::string>* files) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            listFiles(path, files);
        } else {
            files->push_back(path);
        }
    }
    closedir(dir);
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

// `text` as a JSON string. Bytes that are not UTF-8 are written as \u00XX, the code point of
// the same number.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char escaped[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A whole UTF-8 sequence goes as it is.
            const size_t length = c >= 0xf5 ? 0 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
            bool whole = length > 0 && i + length <= text.size();
            for (size_t k = 1; whole && k < length; ++k) {
                whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
            }
            if (whole) {
                out.append(text, i, length);
                i += length - 1;
            } else {
                snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                out += escaped;
            }
        }
    }
    return out + "\"";
}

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
    plan.root = root;
    plan.pastGate = pastGate;
    plan.needM = needM;
    plan.tenthMNow = treeTenthM(root);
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
            out += folder.folder + "  [" + folder.kind + "]  size " +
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
    std::string out = "{\n  \"root\": " + jsonString(plan.root);
    out += ",\n  \"recycle_size_m\": " + std::to_string(plan.recycleSizeM);
    out += ",\n  \"size_m\": " + std::to_string(plan.nowM());
    out += ",\n  \"size_tenth_m\": " + std::to_string(plan.tenthMNow);
    out += ",\n  \"after_m\": " + std::to_string(plan.afterM());
    out += ",\n  \"after_tenth_m\": " + std::to_string(plan.tenthMNow - plan.tenthMRemoved);
    out += ",\n  \"freed_tenth_m\": " + std::to_string(plan.tenthMRemoved);
    out += ",\n  \"need_m\": " + std::to_string(plan.needM);
    out += std::string(",\n  \"past_gate\": ") + (plan.pastGate ? "true" : "false");
    out += std::string(",\n  \"budget_met\": ") + (plan.budgetMet ? "true" : "false");
    out += ",\n  \"still_over_m\": " + std::to_string(plan.stillOverM());
    out += ",\n  \"seconds\": " + seconds(plan.pauseMicros);
    out += ",\n  \"folders\": [";
    for (size_t i = 0; i < plan.folders.size(); ++i) {
        const FolderPlan& folder = plan.folders[i];
        out += i == 0 ? "\n" : ",\n";
        out += "    {\"path\": " + jsonString(folder.folder) +
               ", \"class\": " + jsonString(folder.kind) +
               ", \"size_tenth_m\": " + std::to_string(folder.tenthMBefore) +
               ", \"removed_tenth_m\": " + std::to_string(folder.tenthMRemoved) +
               ", \"whole\": " + (folder.whole ? "true" : "false") + ", \"types\": {";
        for (size_t k = 0; k < folder.types.size(); ++k) {
            const TypeCount& type = folder.types[k];
            out += (k == 0 ? "" : ", ") + jsonString(type.type) +
                   ": {\"removed\": " + std::to_string(type.removed) +
                   ", \"kept\": " + std::to_string(type.kept) + "}";
        }
        out += "}}";
    }
    out += plan.folders.empty() ? "]" : "\n  ]";
    out += ",\n  \"removals\": [";
    for (size_t i = 0; i < plan.removals.size(); ++i) {
        const RemovalPlan& entry = plan.removals[i];
        out += i == 0 ? "\n" : ",\n";
        out += "    {\"path\": " + jsonString(entry.removal.path) +
               ", \"directory\": " + (entry.removal.directory ? "true" : "false") +
               ", \"size_tenth_m\": " + std::to_string(entry.removal.bytes / kTenthMBytes) +
               ", \"pass\": " + std::to_string(entry.pass) + "}";
    }
    out += plan.removals.empty() ? "]" : "\n  ]";
    out += "\n}\n";
    return out;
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
