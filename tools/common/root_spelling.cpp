#include "common/root_spelling.h"

#include "driver/bandrec_clear_log.h"
#include "index/root_spelling.h"
#include "index/top_index_reader.h"

namespace bandrec::tools {

RootSpelling checkRootSpelling(const std::string& root, FileSystem& fileSystem) {
    bandrec_clear_log reader(fileSystem);
    reader.setLogRoot(root.c_str());
    std::string index = topIndexPath(root);
    RootSpelling spelling;
    spelling.acceptedLines = reader.readTopFolderTxtFile(&index[0]);
    // The library's own test, which a run of bandrec::recycle makes on the same lines.
    spelling.namesFolderOfRoot = spellsRootAsGiven(reader.mTreeFolderArray, root);
    spelling.runningFolderParent = std::string(runningFolderParent(reader.mTreeFolderArray));
    return spelling;
}

std::string rootSpellingMessage(const RootSpelling& spelling) {
    if (spelling.runningFolderParent.empty()) {
        return "the top index names its folders by no path under the root as given; pass the "
               "root exactly as the index spells it";
    }
    return "the top index names folders under " + spelling.runningFolderParent +
           "; pass the root exactly so";
}

}  // namespace bandrec::tools
