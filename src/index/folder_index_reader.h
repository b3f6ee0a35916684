// A log folder's index file: which trace files the folder holds, and of which log type.
#ifndef BANDREC_INDEX_FOLDER_INDEX_READER_H
#define BANDREC_INDEX_FOLDER_INDEX_READER_H

#include <stddef.h>

#include <string>
#include <string_view>

namespace bandrec {

// The longest folder path whose index path, "/file_tree.txt" after it, fits 255 characters.
inline constexpr size_t kMaxIndexedFolderLength = 241;

// A line names a trace file when it holds ".dmp.dmp", ".bin.bin" or ".tmp" anywhere.
bool holdsFileMarker(std::string_view line);

// In a folder whose path holds "_EE_", the lines begin with the folder path as it read before
// its first "_EE_"; the entry puts the whole folder path in place of those characters. Returns
// false, leaving `entry` alone, for a line shorter than that part or an entry longer than 255
// characters. Any other folder takes its lines as they are.
bool folderIndexEntry(std::string_view folder, std::string_view line, std::string* entry);

// The log types, in the order they are looked for: a name that another holds comes after it.
inline constexpr size_t kLogTypeCount = 10;
inline constexpr const char* kLogTypeNames[kLogTypeCount] = {
        "BRLog_PS",      "BRLog_L1",       "BRLog_DAK",      "BRLog_ASTL1", "BRLog_DMDSPMLT",
        "BRLog_MD2GMLT", "BRLog_MALMOASM", "BRLog_FDDSPMLT", "ExtBRLog_",   "BRLog",
};

// The index in kLogTypeNames of the first name that `entry` holds, or -1 for none.
int findLogType(std::string_view entry);

}  // namespace bandrec

#endif  // BANDREC_INDEX_FOLDER_INDEX_READER_H
