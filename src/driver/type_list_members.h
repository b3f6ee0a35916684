// The recycler's member for each row of the type-list table, and the lists of a folder index
// as the recycler holds them.
#ifndef BANDREC_DRIVER_TYPE_LIST_MEMBERS_H
#define BANDREC_DRIVER_TYPE_LIST_MEMBERS_H

#include <stddef.h>

#include "driver/bandrec_clear_log.h"
#include "index/type_lists.h"

namespace bandrec {

struct TypeListMember {
    PathList bandrec_clear_log::*member;
    const char* name;  // as spelt in the code, held to the table's row
};

#define BANDREC_TYPE_LIST_MEMBER(member) \
    { &bandrec_clear_log::member, #member }

// In the order of kTypeLists.
inline constexpr TypeListMember kTypeListMembers[kTypeListCount] = {
        BANDREC_TYPE_LIST_MEMBER(mPSArray),       BANDREC_TYPE_LIST_MEMBER(mL1Array),
        BANDREC_TYPE_LIST_MEMBER(mDAKArray),      BANDREC_TYPE_LIST_MEMBER(mDMDSPMLTArray),
        BANDREC_TYPE_LIST_MEMBER(mMD2GMLTArray),  BANDREC_TYPE_LIST_MEMBER(mMALMOASMArray),
        BANDREC_TYPE_LIST_MEMBER(mFDDSPMLTArray), BANDREC_TYPE_LIST_MEMBER(mASTL1Array),
        BANDREC_TYPE_LIST_MEMBER(mLTEExtMDArray), BANDREC_TYPE_LIST_MEMBER(mEMDArray),
};
#undef BANDREC_TYPE_LIST_MEMBER

namespace detail {

constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr bool membersMatchRows() {
    for (size_t id = 0; id < kTypeListCount; ++id) {
        if (!sameText(kTypeListMembers[id].name, kTypeLists[id].member)) return false;
    }
    return true;
}

}  // namespace detail

// A row and its member could otherwise part silently: the count lines would then name one list
// and count another.
static_assert(detail::membersMatchRows(), "kTypeListMembers must follow the rows of kTypeLists");

// The list of `recycler` that row `id` names.
inline PathList& typeList(bandrec_clear_log& recycler, TypeListId id) {
    return recycler.*kTypeListMembers[id].member;
}
inline const PathList& typeList(const bandrec_clear_log& recycler, TypeListId id) {
    return recycler.*kTypeListMembers[id].member;
}

// The recycler's mDumpFileArray and type lists, for the folder index reader.
inline FolderIndexLists folderIndexLists(bandrec_clear_log& recycler) {
    FolderIndexLists lists{&recycler.mDumpFileArray, {}};
    for (size_t id = 0; id < kTypeListCount; ++id) {
        lists.byType[id] = &typeList(recycler, static_cast<TypeListId>(id));
    }
    return lists;
}

}  // namespace bandrec

#endif  // BANDREC_DRIVER_TYPE_LIST_MEMBERS_H
