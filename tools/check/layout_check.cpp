#include "check/layout_check.h"

#include <sys/stat.h>

#include <algorithm>

#include "check/check_context.h"
#include "check/folder_check.h"
#include "check/layout_walk.h"
#include "check/top_index_check.h"
#include "fs/units.h"
#include "index/folder_index_reader.h"

namespace bandrec::tools {
namespace {

// The root's own spelling; false when the recycler refuses the root.
bool checkRoot(CheckContext& context) {
    const std::string& root = context.root;
    // The root's own index path must fit, as every folder's must.
    if (root.size() > kMaxIndexedFolderLength) {
        context.add(makeFinding(FindingCode::kRootTooLong, root, {std::to_string(root.size())}));
        return false;
    }
    if (root.find("EE") != std::string::npos) {
        context.add(makeFinding(FindingCode::kRootHoldsEe, root));
    }
    for (const char* name : kLogTypeNames) {
        if (root.find(name) == std::string::npos) continue;
        context.add(makeFinding(FindingCode::kRootHoldsTypeName, root, {name}));
        break;
    }
    struct stat st;
    if (lstat(root.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        context.add(makeFinding(FindingCode::kRootIsLink, root));
    }
    return true;
}

// Reads the root as the recycler would and answers its findings.
std::vector<Finding> checkAll(const std::string& root, FileSystem& fileSystem) {
    CheckContext context(root, fileSystem);
    // A root the recycler refuses has nothing else worth telling.
    if (!checkRoot(context)) return std::move(context.findings);
    const TopIndex topIndex = checkTopIndex(context);
    // One walk for the layout's findings, which also lists every folder a recycle visits and
    // checks each one from its listing.
    WalkedFolders folders;
    FolderChecks checks(context, topIndex);
    walkLayout(context, &folders, [&](const ListedFolder& folder) { checks.visit(folder); });
    checks.finish(folders);
    return std::move(context.findings);
}

}  // namespace

int LayoutReport::count(Severity severity) const {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [&](const Finding& f) {
        return f.severity == severity;
    }));
}

LayoutReport checkLayout(const std::string& root, const int* recycleSize, FileSystem& fileSystem) {
    LayoutReport report;
    report.root = root;
    report.findings = checkAll(root, fileSystem);
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.severity < b.severity; });
    report.figure = measureFreeable(root);
    if (recycleSize != nullptr) {
        report.hasRecycleSize = true;
        report.recycleSize = *recycleSize;
    }
    return report;
}

const char* verdictText(RecycleSizeVerdict verdict) {
    switch (verdict) {
        case RecycleSizeVerdict::kAlreadyMet:
            return "already met";
        case RecycleSizeVerdict::kReachable:
            return "reachable";
        case RecycleSizeVerdict::kNotReachable:
            break;
    }
    return "not reachable";
}

const char* verdictKey(RecycleSizeVerdict verdict) {
    switch (verdict) {
        case RecycleSizeVerdict::kAlreadyMet:
            return "already_met";
        case RecycleSizeVerdict::kReachable:
            return "reachable";
        case RecycleSizeVerdict::kNotReachable:
            break;
    }
    return "not_reachable";
}

int exitStatusOf(const LayoutReport& report) {
    if (report.count(Severity::kError) > 0) return kExitErrors;
    if (report.count(Severity::kWarning) > 0) return kExitWarnings;
    return 0;
}

}  // namespace bandrec::tools
