/*
 * Reads the top index through the library's reader and boils its lines down to two facts: whether
 * one of them fits the root as typed, and the parent of the running folder. The refusal text is
 * then worded from that parent alone.
 */
#include "common/root_spelling.h"

#include "common/dropped_records.h"
#include "fs/path_list.h"
#include "fs/resolve_beneath.h"
#include "index/root_spelling.h"
#include "index/top_index_reader.h"

namespace bandrec::tools {

RootSpelling checkRootSpelling(const std::string& root, FileSystem& fileSystem) {
    DroppedRecords quiet;
    OpenedFolder rootFolder;
    const int opened = openRootFolder(fileSystem, root, &rootFolder);
    const std::string index = topIndexPath(root);
    PathList folders;
    RootSpelling spelling;
    // A failed open passes its negative result on in place of a descriptor, so the reader runs
    // either way and its answer becomes the count.
    spelling.acceptedLines = readTopIndex(fileSystem, opened < 0 ? opened : rootFolder.fd.get(),
                                          index.c_str(), &folders);
    // The library's own test, which a run of bandrec::recycle makes on the same lines.
    spelling.namesFolderOfRoot = spellsRootAsGiven(folders, root);
    spelling.runningFolderParent = std::string(runningFolderParent(folders));
    return spelling;
}

std::string rootSpellingMessage(const RootSpelling& spelling) {
    // Without this branch, a last line with no slash would give "under ;".
    if (spelling.runningFolderParent.empty()) {
        return "the top index names its folders by no path under the root as given; pass the "
               "root exactly as the index spells it";
    }
    return "the top index names folders under " + spelling.runningFolderParent +
           "; pass the root exactly so";
}

}  // namespace bandrec::tools
