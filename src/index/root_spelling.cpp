#include "index/root_spelling.h"

namespace bandrec {

bool namesFolderBeneath(std::string_view line, std::string_view root) {
    if (line.size() <= root.size() + 1 || line.substr(0, root.size()) != root ||
        line[root.size()] != '/') {
        return false;
    }
    return line.find('/', root.size() + 1) == std::string_view::npos;
}

bool spellsRootAsGiven(const PathList& folders, std::string_view root) {
    for (const ListedPath& line : folders) {
        if (namesFolderBeneath(line.view(), root)) return true;
    }
    return false;
}

std::string_view runningFolderParent(const PathList& folders) {
    if (folders.empty()) return {};
    const std::string_view running = folders.back().view();
    const size_t slash = running.rfind('/');
    if (slash == std::string_view::npos) return {};
    return running.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace bandrec
