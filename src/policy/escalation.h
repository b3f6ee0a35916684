// How far one folder is thinned, step by step.
#ifndef BANDREC_POLICY_ESCALATION_H
#define BANDREC_POLICY_ESCALATION_H

#include "index/type_lists.h"
#include "policy/protected_count_removal.h"

namespace bandrec {

// Thins the type lists of `lists` down to their average length, then lower one step at a time
// down to 0; the running folder (`isRunning`) no further than three entries per type. True as
// soon as `removeFile` answers that the run has removed enough.
bool thinStepByStep(const FolderIndexLists& lists, bool isRunning,
                    const RemoveListedFile& removeFile);

}  // namespace bandrec

#endif  // BANDREC_POLICY_ESCALATION_H
