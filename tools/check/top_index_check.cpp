#include "check/top_index_check.h"

#include <errno.h>
#include <string.h>

#include <set>
#include <string_view>

#include "check/index_scan.h"
#include "common/root_spelling.h"
#include "index/root_spelling.h"
#include "index/top_index_reader.h"

namespace bandrec::tools {
namespace {

// `line` is the root as given, "/", then one or more names: a path the walk forms for a folder.
bool formsFolderPath(const std::string& root, std::string_view line) {
    const std::string prefix = root + "/";
    if (line.size() <= prefix.size() || line.compare(0, prefix.size(), prefix) != 0) return false;
    std::string_view rest = line.substr(prefix.size());
    size_t from = 0;
    for (;;) {
        size_t slash = rest.find('/', from);
        std::string_view name = rest.substr(
                from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
        if (name.empty() || name == "." || name == "..") return false;
        if (slash == std::string_view::npos) return true;
        from = slash + 1;
    }
}

// What the line scan of the top index saw of the lines the reader accepts.
struct TopLines {
    int64_t valid = 0;  // valid lines that hold no "EE"
    int64_t ee = 0;     // valid lines that hold "EE", which the reader ignores
    bool lastComplete = true;
    bool lastOnlyLineFeeds = false;  // what CR LF line ends leave after the last CR
};

// Scans the index's lines and bytes; false when there is nothing more to check.
bool scanTopIndex(CheckContext& context, const std::string& index, TopLines* lines) {
    IndexScan scan =
            scanIndex(context.fileSystem, context.rootFd(), index, [&](const LineView& line) {
                if (!line.valid) return;
                if (line.text.find("EE") != std::string_view::npos) {
                    ++lines->ee;
                    return;
                }
                ++lines->valid;
                lines->lastComplete = line.complete;
                lines->lastOnlyLineFeeds =
                        line.text.find_first_not_of('\n') == std::string_view::npos;
            });
    if (scan.notRegular) {
        context.add(makeFinding(FindingCode::kTopIndexNotRegular, index));
        return false;
    }
    if (scan.error < 0) {
        context.add(makeFinding(FindingCode::kTopIndexUnreadable, index, {strerror(-scan.error)}));
        return false;
    }
    addLineFindings(index, scan, &context.findings);
    if (lines->ee > 0) {
        context.add(makeFinding(FindingCode::kEeLineInTopIndex, index,
                                {counted(lines->ee, "line", "lines")}, lines->ee));
    }
    return true;
}

// The lines that are no folder path beneath the root as given, reported once together.
std::set<std::string> checkLineForms(CheckContext& context, const std::string& index,
                                     const TopIndex& top) {
    std::set<std::string> malformed;
    std::string example;
    for (const std::string& line : top.named) {
        if (formsFolderPath(context.root, line)) continue;
        if (malformed.empty()) example = line;
        malformed.insert(line);
    }
    if (!malformed.empty()) {
        // Counted per line, as the reader keeps each.
        int64_t lines = 0;
        for (const std::string& line : top.named) lines += malformed.count(line);
        context.add(makeFinding(FindingCode::kTopLineNotFolderPath, index,
                                {counted(lines, "line", "lines"), example}, lines));
    }
    return malformed;
}

// The named folders that are not folders on disk: the running one matters on its own.
void checkNamedFolders(CheckContext& context, const TopIndex& top,
                       const std::set<std::string>& malformed) {
    for (const std::string& folder : top.named) {
        // A malformed line is reported with the others.
        if (folder != top.running && malformed.count(folder) > 0) continue;
        if (context.isFolder(folder)) continue;
        context.add(makeFinding(folder == top.running ? FindingCode::kRunningFolderMissing
                                                      : FindingCode::kNamedFolderMissing,
                                folder));
    }
}

}  // namespace

TopIndex checkTopIndex(CheckContext& context) {
    TopIndex top;
    const std::string index = topIndexPath(context.root);
    struct stat st;
    if (context.statusOf(index, &st) == -ENOENT) {
        context.add(makeFinding(FindingCode::kTopIndexMissing, index));
        return top;
    }
    TopLines lines;
    if (!scanTopIndex(context, index, &lines)) return top;

    PathList folders;
    const int accepted =
            readTopIndex(context.fileSystem, context.rootFd(), index.c_str(), &folders);
    for (const ListedPath& line : folders) top.named.push_back(line);
    if (accepted <= 0) {
        context.add(makeFinding(FindingCode::kTopIndexNamesNothing, index));
        return top;
    }
    top.running = top.named.back();
    // A last line of LF bytes alone is what CR LF line ends leave, reported with them.
    if (!lines.lastComplete && !lines.lastOnlyLineFeeds && lines.valid == accepted + 1) {
        context.add(makeFinding(FindingCode::kLastLineDropped, index, {top.running}, 1));
    }

    // The library's own test, which a run of bandrec::recycle makes on the same lines.
    RootSpelling spelling;
    spelling.acceptedLines = accepted;
    spelling.namesFolderOfRoot = spellsRootAsGiven(folders, context.root);
    spelling.runningFolderParent = std::string(runningFolderParent(folders));
    if (spelling.mismatched()) {
        context.add(makeFinding(FindingCode::kRootSpelling, context.root,
                                {rootSpellingMessage(spelling)}));
    }
    const std::set<std::string> malformed =
            spelling.mismatched() ? std::set<std::string>() : checkLineForms(context, index, top);
    checkNamedFolders(context, top, malformed);
    return top;
}

}  // namespace bandrec::tools
