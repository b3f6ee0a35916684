// A log folder's index file: which trace files the folder holds, and of which log type.
#ifndef BANDREC_INDEX_FOLDER_INDEX_READER_H
#define BANDREC_INDEX_FOLDER_INDEX_READER_H

#include <stddef.h>

#include <array>
#include <string>
#include <string_view>

#include "driver/type_lists.h"
#include "index/index_file.h"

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

}  // namespace bandrec

#endif  // BANDREC_INDEX_FOLDER_INDEX_READER_H
