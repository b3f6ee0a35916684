#include "check/folder_check.h"

#include <string.h>

#include <algorithm>
#include <set>
#include <utility>

#include "check/index_scan.h"
#include "fs/beneath_root.h"
#include "index/folder_index_reader.h"
#include "index/index_file.h"

namespace bandrec::tools {
namespace {

// A folder list in the order the passes visit it: unsigned bytes, a prefix first.
std::vector<std::string> sorted(const std::vector<std::string>& list) {
    std::vector<std::string> folders(list.begin(), list.end());
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The files of one folder on disk, its index aside.
struct FolderFiles {
    std::vector<TreeFile> files;
    int64_t count = 0;
    int64_t tenthM = 0;
};

// Read when the folder is checked, so that the check holds one folder's files at a time.
FolderFiles filesOf(CheckContext& context, const std::string& folder) {
    FolderFiles files{listFolderFiles(context.fileSystem, folder)};
    for (const TreeFile& file : files.files) {
        if (file.name == kIndexFileName) continue;
        ++files.count;
        files.tenthM += file.tenthM;
    }
    return files;
}

// The first of several entries of one kind, and how many there were.
struct Tally {
    int64_t count = 0;
    std::string first;
    void note(const std::string& entry) {
        if (count++ == 0) first = entry;
    }
};

// What a folder's index says, line by line, as the folder reader takes it.
struct FolderIndex {
    IndexScan scan;
    int64_t withoutMarker = 0;
    int64_t notRewritable = 0;
    std::vector<std::string> entries;  // the files it names, as the reader forms their paths
};

FolderIndex readFolderIndex(CheckContext& context, const std::string& folder,
                            const std::string& index) {
    FolderIndex read;
    std::string entry;
    read.scan = scanIndex(context.fileSystem, index, [&](const LineView& line) {
        if (!line.valid || line.text.find_first_not_of('\n') == std::string_view::npos) return;
        if (!holdsFileMarker(line.text)) {
            ++read.withoutMarker;
        } else if (!folderIndexEntry(folder, line.text, &entry)) {
            ++read.notRewritable;
        } else {
            read.entries.push_back(entry);
        }
    });
    return read;
}

// The entries against the disk: their types, where they lie and whether they exist. Answers the
// identities of the files they name.
std::set<std::pair<DeviceNumber, InodeNumber>> checkEntries(
        CheckContext& context, const std::string& index, const std::vector<std::string>& entries) {
    std::set<std::pair<DeviceNumber, InodeNumber>> listed;
    Tally missing, outside, unknown;
    for (const std::string& e : entries) {
        if (findLogType(e) < 0) unknown.note(e);
        if (!isStrictlyBeneath(context.root, e)) {
            outside.note(e);
            continue;
        }
        // Removed as the entry without its marker's last four characters, or else as is.
        struct stat st;
        if (context.statOf(e.substr(0, e.size() - 4), &st) || context.statOf(e, &st)) {
            listed.emplace(deviceOf(st), inodeOf(st));
        } else {
            missing.note(e);
        }
    }
    const struct {
        FindingCode code;
        const Tally& tally;
    } kTallies[] = {
            {FindingCode::kUnknownLogType, unknown},
            {FindingCode::kEntryOutsideRoot, outside},
            {FindingCode::kEntryFileMissing, missing},
    };
    for (const auto& t : kTallies) {
        if (t.tally.count == 0) continue;
        context.add(makeFinding(t.code, index,
                                {counted(t.tally.count, "entry", "entries"), t.tally.first},
                                t.tally.count));
    }
    return listed;
}

// The files on disk that no line of the index names.
void checkUnlisted(CheckContext& context, const std::string& folder, bool running,
                   const FolderFiles& files,
                   const std::set<std::pair<DeviceNumber, InodeNumber>>& listed) {
    int64_t unlisted = 0;
    int64_t tenthM = 0;
    for (const TreeFile& file : files.files) {
        if (file.name == kIndexFileName || listed.count({file.dev, file.ino}) > 0) continue;
        ++unlisted;
        tenthM += file.tenthM;
    }
    if (unlisted == 0) return;
    context.add(makeFinding(
            FindingCode::kUnlistedFiles, folder,
            {counted(unlisted, "file", "files"), shownM(tenthM), outOfReach(running, tenthM)},
            unlisted, tenthM));
}

// One folder's index: whether it is there and can be read, its lines, and its entries against
// the files on disk.
void checkFolderIndex(CheckContext& context, const std::string& folder, bool running) {
    const FolderFiles files = filesOf(context, folder);
    const std::string reach = outOfReach(running, files.tenthM);
    const std::string what = counted(files.count, "file", "files");
    if (folder.size() > kMaxIndexedFolderLength) {
        if (files.count == 0) return;
        context.add(makeFinding(FindingCode::kFolderPathTooLong, folder,
                                {what, shownM(files.tenthM), reach}, files.count, files.tenthM));
        return;
    }
    const std::string index = indexFilePath(folder);
    if (!context.exists(index)) {
        if (files.count == 0) return;
        context.add(makeFinding(FindingCode::kFolderIndexMissing, index,
                                {what, shownM(files.tenthM), reach}, files.count, files.tenthM));
        return;
    }
    const FolderIndex read = readFolderIndex(context, folder, index);
    if (read.scan.notRegular || read.scan.error < 0) {
        const std::string why = read.scan.notRegular ? "not a regular file"
                                                     : std::string("cannot be read (") +
                                                               strerror(-read.scan.error) + ")";
        context.add(makeFinding(FindingCode::kFolderIndexUnreadable, index, {why, reach},
                                files.count, files.tenthM));
        return;
    }
    addLineFindings(index, read.scan, &context.findings);
    if (read.withoutMarker > 0) {
        context.add(makeFinding(FindingCode::kEntryWithoutMarker, index,
                                {counted(read.withoutMarker, "line", "lines")},
                                read.withoutMarker));
    }
    if (folder.find("_EE_") != std::string::npos && read.notRewritable > 0) {
        context.add(makeFinding(FindingCode::kEeLineNotRewritable, index,
                                {counted(read.notRewritable, "line", "lines")},
                                read.notRewritable));
    }
    checkUnlisted(context, folder, running, files, checkEntries(context, index, read.entries));
}

}  // namespace

void checkFolders(CheckContext& context, const TopIndex& topIndex, const WalkedFolders& folders) {
    const std::set<std::string> named(topIndex.named.begin(), topIndex.named.end());
    for (const std::string& folder : sorted(folders.normal)) {
        if (named.count(folder) == 0) context.add(makeFinding(FindingCode::kUnnamedFolder, folder));
        if (folder != topIndex.running && folders.withBin.count(folder) > 0) {
            context.add(makeFinding(FindingCode::kBinFolder, folder));
        }
        checkFolderIndex(context, folder, folder == topIndex.running);
    }
    for (const std::string& folder : sorted(folders.ee)) {
        context.add(makeFinding(FindingCode::kEeFolder, folder));
        checkFolderIndex(context, folder, folder == topIndex.running);
    }
    const FolderFiles rootFiles = filesOf(context, context.root);
    int64_t count = 0;
    int64_t tenthM = 0;
    for (const TreeFile& file : rootFiles.files) {
        if (file.name == kIndexFileName || file.tenthM == 0) continue;
        ++count;
        tenthM += file.tenthM;
    }
    if (count > 0) {
        context.add(makeFinding(FindingCode::kRootFiles, context.root,
                                {counted(count, "file", "files"), shownM(tenthM)}, count, tenthM));
    }
}

}  // namespace bandrec::tools
