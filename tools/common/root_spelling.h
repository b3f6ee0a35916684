// Whether a log root is typed the way its top index spells its folders.
//
// The recycler forms every folder path from the root exactly as it is given, "/" and a name, and
// matches those paths byte for byte against the lines of the top index. A root typed otherwise
// than the capture service writes it (a trailing or doubled slash, a relative path, a path
// through a link) matches no line: the run then takes every folder the index names for one it
// does not, and the running folder is no longer set apart.
#ifndef BANDREC_TOOLS_COMMON_ROOT_SPELLING_H
#define BANDREC_TOOLS_COMMON_ROOT_SPELLING_H

#include <string>

#include "fs/file_system.h"

namespace bandrec::tools {

struct RootSpelling {
    int acceptedLines = 0;            // lines the top index reader accepted; 0 when the index is
                                      // missing or names nothing
    bool namesFolderOfRoot = false;   // some accepted line is the root as given + "/" + a name
    std::string runningFolderParent;  // the running folder's line (the last accepted) up to its
                                      // last "/"; empty when no line was accepted or it has none

    // The index names folders, but none of them as the root as given would: a run should be
    // refused. A missing or empty index is not a mismatch (the run itself then removes nothing).
    bool mismatched() const { return acceptedLines > 0 && !namesFolderOfRoot; }
};

// Reads `root` + "/file_tree.txt" with the library's own top index reader, beneath the root's
// descriptor as a run reads it, and compares its lines with `root`, exactly as given. Only
// reads, and writes no log record: the reader's ("Parser total folders ..." or "open file: ...")
// are dropped.
RootSpelling checkRootSpelling(const std::string& root, FileSystem& fileSystem = posixFileSystem());

// The one-line reason for refusing a mismatched root, without the tool's name, e.g. "the top
// index names folders under /data/vendor/bandrec; pass the root exactly so".
std::string rootSpellingMessage(const RootSpelling& spelling);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_ROOT_SPELLING_H
