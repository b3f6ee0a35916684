// A sample log root laid out as the log capture service writes one.
#ifndef BANDREC_TOOLS_SAMPLE_SAMPLE_ROOT_H
#define BANDREC_TOOLS_SAMPLE_SAMPLE_ROOT_H

#include <stdint.h>

#include <string>
#include <vector>

namespace bandrec::tools {

struct SampleLayout {
    int folders = 5;              // log folders that the top index names; the last is running
    int filesPerFolder = 20;      // trace files in every log folder, spread over the ten types
    int64_t fileBytes = 1044480;  // trace files are between 3/4 and 5/4 of this, sparse
    uint64_t seed = 1;            // decides the folder dates and every file's size
};

struct SampleReport {
    std::string root;                   // the absolute path that every index line starts with
    std::string runningFolder;          // the last folder the top index names
    std::vector<std::string> warnings;  // what in the root's path keeps the library from reading it
    int folders = 0;                    // log folders on disk
    int files = 0;                      // trace files on disk
    int64_t tenthM = 0;                 // the root's size as the recycler counts it
};

// The ten name fragments that tell a trace file's log type, in the order the recycler tries
// them; trace files are named after these.
extern const char* const kTypeFileNames[10];

// A log folder's name: its date in one fixed length, e.g. "2024_0315_142230" (UTC).
std::string folderStampName(int64_t stamp);

// Writes the sample into `dir`, which must be missing (its parent existing) or an empty folder.
// It holds: a top index naming `folders` dated log folders (one path length, CR-separated, the
// last the running folder, whose newest file of each type is still a ".tmp"); an older folder
// that the index does not name; an "_EE_" folder whose index names its files under the folder's
// name before the rename; and one named folder, not the running one, whose newest file of each
// type is still a ".bin", the only ".bin" names of the root. Each folder's index lists all its
// trace files with their markers. Answers false with a one-line reason in *error.
bool writeSampleRoot(const std::string& dir, const SampleLayout& layout, SampleReport* report,
                     std::string* error);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_SAMPLE_SAMPLE_ROOT_H
