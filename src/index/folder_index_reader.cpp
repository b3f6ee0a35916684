// Reads a log folder's index file into the folder's trace-file lists, sorted by log type.
#include "index/folder_index_reader.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <array>
#include <string_view>
#include <vector>

#include "fs/units.h"
#include "index/index_file.h"
#include "platform/log.h"
#include "platform/repeated_records.h"

namespace bandrec {
namespace {

constexpr std::string_view kEEMark = "_EE_";
constexpr std::string_view kFileMarkers[] = {".dmp.dmp", ".bin.bin", ".tmp"};

}  // namespace

bool holdsFileMarker(std::string_view line) {
    for (std::string_view marker : kFileMarkers) {
        if (line.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

bool folderIndexEntry(std::string_view folder, std::string_view line, std::string* entry) {
    size_t lead = folder.find(kEEMark);
    if (lead == std::string_view::npos) {
        *entry = line;
        return true;
    }
    if (line.size() < lead) return false;
    if (folder.size() + (line.size() - lead) > kMaxPathLength) return false;
    entry->assign(folder);
    entry->append(line.substr(lead));
    return true;
}

int findLogType(std::string_view entry) {
    // The names' lengths once, not at every entry of every index.
    static constexpr std::array<std::string_view, kLogTypeCount> kNames = [] {
        std::array<std::string_view, kLogTypeCount> names{};
        for (size_t i = 0; i < kLogTypeCount; ++i) names[i] = kLogTypeNames[i];
        return names;
    }();
    for (size_t i = 0; i < kLogTypeCount; ++i) {
        if (entry.find(kNames[i]) != std::string_view::npos) return static_cast<int>(i);
    }
    return -1;
}

int readFolderIndex(FileSystem& fileSystem, int dirFd, const char* path,
                    const FolderIndexLists& lists, const std::function<bool()>& stopRequested) {
    // A longer folder has an index path that does not fit, hence an index that cannot be read.
    if (strlen(path) > kMaxIndexedFolderLength) return 0;
    std::string indexPath = indexFilePath(path);
    unique_fd fd;
    if (openIndexFile(fileSystem, dirFd, indexPath.c_str(), &fd) < 0) return 0;

    clearFolderIndexLists(lists);
    PathList& entries = *lists.entries;
    const std::string_view folder(path);
    // Only a folder with "_EE_" in its path rewrites its lines; any other takes them as they are.
    const bool rewrites = folder.find(kEEMark) != std::string_view::npos;
    std::string rewritten;
    InvalidLineReport invalid(indexPath.c_str());
    const int rc = readIndexLineViews(
            fileSystem, fd.get(), indexPath.c_str(),
            [&](const LineView& line) {
                if (!line.valid) {
                    invalid.skip();
                    return;
                }
                if (!holdsFileMarker(line.text)) return;
                if (!rewrites) {
                    entries.push_back(line.text);
                    return;
                }
                if (!folderIndexEntry(folder, line.text, &rewritten)) {
                    invalid.skip();
                    return;
                }
                entries.push_back(rewritten);
            },
            stopRequested);
    fd.reset();
    invalid.finish();
    // A file read past the largest index answers as one refused at open, and a reading stopped
    // has nothing to thin: neither keeps an entry. A failed read keeps those before it.
    if (rc == -EFBIG || rc == -ECANCELED) {
        clearFolderIndexLists(lists);
        return 0;
    }

    int count = static_cast<int>(entries.size());
    BANDREC_LOGI("Parser .dmp/.bin/.tmp files array size:%d from file_tree.txt.", count);

    // The type lists name the texts of the entries list, which is emptied with them, and are
    // sized once: a long index then costs its texts once and a fixed size per entry. An entry's
    // type is matched again rather than kept, which would cost a byte per entry.
    RepeatedRecords untyped;
    size_t counts[kLogTypeCount] = {};
    for (size_t i = 0; i < entries.size(); ++i) {
        const int type = findLogType(entries[i]);
        if (type >= 0) {
            ++counts[type];
        } else if (untyped.admit()) {
            BANDREC_LOGE("find New type log file:%s.", entries[i].c_str());
        }
    }
    for (size_t type = 0; type < kLogTypeCount; ++type) {
        lists.byType[kMatchOrder[type]]->reserve(counts[type]);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const int type = findLogType(entries[i]);
        if (type >= 0) lists.byType[kMatchOrder[type]]->pushShared(entries, i);
    }
    if (untyped.heldBack() > 0) {
        BANDREC_LOGI("Skip %d more new type log files in %s", untyped.heldBack(),
                     indexPath.c_str());
    }

    // The count lines' formats are fixed by the table: "%d" with an int, always.
    for (TypeListId id : kMatchOrder) {
        writeLogRecord(&kTypeLists[id].countLine, static_cast<int>(lists.byType[id]->size()));
    }
    return count;
}

}  // namespace bandrec
