// Whether a path lies strictly beneath the log root, decided on the text alone.
#ifndef BANDREC_FS_BENEATH_ROOT_H
#define BANDREC_FS_BENEATH_ROOT_H

#include <string>
#include <string_view>
#include <vector>

namespace bandrec {

// The components of `path` split at "/", empty ones dropped.
std::vector<std::string_view> pathComponents(std::string_view path);

// True when `target` names something strictly beneath `root`: both absolute or both relative,
// the target's first components are the root's, at least one follows, and none of those that
// follow is "." or "..". On success `relative` receives the components that follow. An empty
// root has nothing beneath it.
bool isStrictlyBeneath(std::string_view root, std::string_view target,
                       std::vector<std::string>* relative = nullptr);
// The same, the components that follow seen in `target`.
bool isStrictlyBeneath(std::string_view root, std::string_view target,
                       std::vector<std::string_view>* relative);

}  // namespace bandrec

#endif  // BANDREC_FS_BENEATH_ROOT_H
