// A log folder's index file: which trace files the folder holds, and of which log type.
#ifndef BANDREC_INDEX_FOLDER_INDEX_READER_H
#define BANDREC_INDEX_FOLDER_INDEX_READER_H

#include <stddef.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "fs/file_system.h"
#include "index/index_file.h"
#include "index/type_lists.h"

namespace bandrec {

// A line names a trace file when it holds ".dmp.dmp", ".bin.bin" or ".tmp" anywhere.
bool holdsFileMarker(std::string_view line);

// In a folder whose path holds "_EE_", the lines begin with the folder path as it read before
// its first "_EE_"; the entry puts the whole folder path in place of those characters. Returns
// false, leaving `entry` alone, for a line shorter than that part or an entry longer than 255
// characters. Any other folder takes its lines as they are.
bool folderIndexEntry(std::string_view folder, std::string_view line, std::string* entry);

// The log types, in the order they are looked for (kMatchOrder): a name that another holds comes
// after it.
inline constexpr size_t kLogTypeCount = kTypeListCount;
inline constexpr std::array<const char*, kLogTypeCount> kLogTypeNames = [] {
    std::array<const char*, kLogTypeCount> names{};
    for (size_t i = 0; i < kLogTypeCount; ++i) names[i] = kTypeLists[kMatchOrder[i]].logType;
    return names;
}();

// The index in kLogTypeNames of the first name that `entry` holds, or -1 for none.
int findLogType(std::string_view entry);

// Reads the index of the open folder `dirFd`, whose path is `path`, into `lists`: the trace-file
// entries in file order, and each entry of a known log type in its type's list. The lists are
// emptied once the index has opened; one that does not open, or a folder path too long for an
// index path, leaves them alone. `stopRequested`, when set, is asked before every read; true
// ends the reading with nothing kept. Returns the number of entries, 0 when the index cannot be
// opened.
int readFolderIndex(FileSystem& fileSystem, int dirFd, const char* path,
                    const FolderIndexLists& lists,
                    const std::function<bool()>& stopRequested = nullptr);

}  // namespace bandrec

#endif  // BANDREC_INDEX_FOLDER_INDEX_READER_H
