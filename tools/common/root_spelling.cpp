/*
 * Tells whether a log root, taken as plain text, is the spelling its top index uses. The index is
 * read once; one line directly beneath the root is enough for a match, while the last line alone
 * supplies the folder that the refusal message suggests.
 */
#include "common/root_spelling.h"

#include <string_view>

#include "driver/bandrec_clear_log.h"
#include "index/top_index_reader.h"

namespace bandrec::tools {
namespace {

// `line` is `prefix` followed by one non-empty name: the form of a folder directly beneath it.
bool isNameBeneath(std::string_view line, std::string_view prefix) {
    if (line.size() <= prefix.size() || line.substr(0, prefix.size()) != prefix) return false;
    // With prefix "/r/", "/r/a" passes and "/r/a/sub" does not.
    return line.find('/', prefix.size()) == std::string_view::npos;
}

}  // namespace

RootSpelling checkRootSpelling(const std::string& root, FileSystem& fileSystem) {
    bandrec_clear_log reader(fileSystem);
    reader.setLogRoot(root.c_str());
    std::string index = topIndexPath(root);
    RootSpelling spelling;
    spelling.acceptedLines = reader.readTopFolderTxtFile(&index[0]);

    // The root is not normalised: "/r/" gives the prefix "/r//", which the line "/r/a" fails to
    // match.
    const std::string prefix = root + "/";
    for (const ListedPath& line : reader.mTreeFolderArray) {
        if (isNameBeneath(line.view(), prefix)) {
            spelling.namesFolderOfRoot = true;
            break;
        }
    }
    if (!reader.mTreeFolderArray.empty()) {
        std::string_view running = reader.mTreeFolderArray.back().view();
        size_t slash = running.rfind('/');
        if (slash != std::string_view::npos) {
            // For a line such as "/a" the parent is "/"; an empty string would read as no parent
            // at all.
            spelling.runningFolderParent = std::string(running.substr(0, slash == 0 ? 1 : slash));
        }
    }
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
