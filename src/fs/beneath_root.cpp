#include "fs/beneath_root.h"

#include <algorithm>

namespace bandrec {

std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> components;
    // Room for every component at once: at most one more than there are slashes.
    components.reserve(static_cast<size_t>(std::count(path.begin(), path.end(), '/')) + 1);
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return components;
}

bool isStrictlyBeneath(std::string_view root, std::string_view target,
                       std::vector<std::string>* relative) {
    std::vector<std::string_view> parts;
    if (!isStrictlyBeneath(root, target, &parts)) return false;
    if (relative != nullptr) relative->assign(parts.begin(), parts.end());
    return true;
}

bool isStrictlyBeneath(std::string_view root, std::string_view target,
                       std::vector<std::string_view>* relative) {
    if (root.empty() || target.empty()) return false;
    if ((root.front() == '/') != (target.front() == '/')) return false;
    // A NUL would end the path early for the system calls that get it.
    if (target.find('\0') != std::string_view::npos) return false;

    const std::vector<std::string_view> rootParts = pathComponents(root);
    const std::vector<std::string_view> targetParts = pathComponents(target);
    if (targetParts.size() <= rootParts.size()) return false;
    for (size_t i = 0; i < rootParts.size(); ++i) {
        if (rootParts[i] != targetParts[i]) return false;
    }
    for (size_t i = rootParts.size(); i < targetParts.size(); ++i) {
        if (targetParts[i] == "." || targetParts[i] == "..") return false;
    }
    if (relative != nullptr) {
        relative->assign(targetParts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()),
                         targetParts.end());
    }
    return true;
}

}  // namespace bandrec
