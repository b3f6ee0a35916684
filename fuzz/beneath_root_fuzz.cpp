// The containment check fed any root and target: it must agree with a plain model of path
// components, and whatever it lets through must lie beneath the root however ".." resolves.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fs/beneath_root.h"

namespace {

void check(bool condition) {
    if (!condition) abort();
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path + "/") {
        if (c != '/') {
            current += c;
        } else if (!current.empty()) {
            parts.push_back(current);
            current.clear();
        }
    }
    return parts;
}

// The path as the kernel would walk it if no component were a link: "." dropped, ".." taking
// the component before it away (or kept, at the front of a relative path).
std::vector<std::string> resolveLexically(const std::string& path) {
    std::vector<std::string> resolved;
    const bool absolute = !path.empty() && path[0] == '/';
    for (const std::string& part : split(path)) {
        if (part == ".") continue;
        if (part == ".." && !resolved.empty() && resolved.back() != "..") {
            resolved.pop_back();
        } else if (part != ".." || !absolute) {
            resolved.push_back(part);
        }
    }
    return resolved;
}

bool model(const std::string& root, const std::string& target) {
    if (root.empty() || target.empty() || (root[0] == '/') != (target[0] == '/')) return false;
    if (target.find('\0') != std::string::npos) return false;
    const std::vector<std::string> rootParts = split(root);
    const std::vector<std::string> targetParts = split(target);
    if (targetParts.size() <= rootParts.size()) return false;
    for (size_t i = 0; i < targetParts.size(); ++i) {
        if (i < rootParts.size() ? targetParts[i] != rootParts[i]
                                 : targetParts[i] == "." || targetParts[i] == "..") {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string root = input.ConsumeRandomLengthString(300);
    const std::string target = input.ConsumeRemainingBytesAsString();

    std::vector<std::string> relative;
    const bool beneath = bandrec::isStrictlyBeneath(root, target, &relative);
    check(beneath == model(root, target));
    check(beneath == bandrec::isStrictlyBeneath(root, target));
    if (!beneath) return 0;

    // What follows the root: real names only, at least one, and together the target's rest.
    check(!relative.empty());
    std::string rejoined = root;
    for (const std::string& part : relative) {
        check(!part.empty() && part != "." && part != "..");
        check(part.find('/') == std::string::npos && part.find('\0') == std::string::npos);
        rejoined += "/" + part;
    }
    check(split(rejoined) == split(target));
    // However the root's own ".." resolve, the target lies strictly beneath what they give.
    const std::vector<std::string> resolvedRoot = resolveLexically(root);
    const std::vector<std::string> resolvedTarget = resolveLexically(target);
    check(resolvedTarget.size() == resolvedRoot.size() + relative.size());
    for (size_t i = 0; i < resolvedRoot.size(); ++i) check(resolvedTarget[i] == resolvedRoot[i]);
    return 0;
}
