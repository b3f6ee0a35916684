#include "fs/beneath_root.h"

#include <algorithm>

namespace bandrec {
namespace {

// Moves `at` past the next component of `path` and answers it; empty at the end. Runs of "/"
// make no empty component.
std::string_view nextComponent(std::string_view path, size_t* at) {
    while (*at < path.size() && path[*at] == '/') ++*at;
    const size_t start = *at;
    const size_t slash = path.find('/', start);
    *at = slash == std::string_view::npos ? path.size() : slash;
    return path.substr(start, *at - start);
}

}  // namespace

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
    if (relative == nullptr) {
        return isStrictlyBeneath(root, target,
                                 static_cast<std::vector<std::string_view>*>(nullptr));
    }
    std::vector<std::string_view> parts;
    if (!isStrictlyBeneath(root, target, &parts)) return false;
    relative->assign(parts.begin(), parts.end());
    return true;
}

bool isStrictlyBeneath(std::string_view root, std::string_view target,
                       std::vector<std::string_view>* relative) {
    if (root.empty() || target.empty()) return false;
    if ((root.front() == '/') != (target.front() == '/')) return false;
    // A NUL would end the path early for the system calls that get it.
    if (target.find('\0') != std::string_view::npos) return false;

    // The components of both, side by side, without making lists of them.
    size_t rootAt = 0;
    size_t targetAt = 0;
    for (std::string_view rootPart = nextComponent(root, &rootAt); !rootPart.empty();
         rootPart = nextComponent(root, &rootAt)) {
        if (nextComponent(target, &targetAt) != rootPart) return false;
    }
    const size_t relativeAt = targetAt;
    size_t count = 0;
    for (std::string_view part = nextComponent(target, &targetAt); !part.empty();
         part = nextComponent(target, &targetAt)) {
        if (part == "." || part == "..") return false;
        ++count;
    }
    if (count == 0) return false;
    if (relative != nullptr) {
        relative->clear();
        relative->reserve(count);
        targetAt = relativeAt;
        for (std::string_view part = nextComponent(target, &targetAt); !part.empty();
             part = nextComponent(target, &targetAt)) {
            relative->push_back(part);
        }
    }
    return true;
}

}  // namespace bandrec
