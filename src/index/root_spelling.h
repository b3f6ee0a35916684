// Whether a log root is typed the way its top index spells the folders in it.
//
// The recycler forms every folder path from the root exactly as it is given, "/" and a name, and
// matches those paths byte for byte against the lines of the top index. A root typed otherwise
// than the capture service writes it (a trailing or doubled slash, a relative path, a path
// through a link, a root moved since its index was written) matches no line: a run would take
// every folder the index names for one it does not, the running folder among them.
#ifndef BANDREC_INDEX_ROOT_SPELLING_H
#define BANDREC_INDEX_ROOT_SPELLING_H

#include <string_view>

#include "fs/path_list.h"

namespace bandrec {

// True when `line` is `root` + "/" + one non-empty name: a folder directly beneath the root as
// given.
bool namesFolderBeneath(std::string_view line, std::string_view root);

// True when some line of `folders` (the top index's accepted lines) names a folder directly
// beneath `root` as given.
bool spellsRootAsGiven(const PathList& folders, std::string_view root);

// The folder part of the running folder's line, the last of `folders`: up to its last "/" ("/"
// itself for a line such as "/x"); empty when there is no line or it holds no "/".
std::string_view runningFolderParent(const PathList& folders);

}  // namespace bandrec

#endif  // BANDREC_INDEX_ROOT_SPELLING_H
