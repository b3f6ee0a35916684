// The ten type lists in one table: each list's name as the log lines show it and its log type's
// name in trace-file paths, with the orders in which the recycler goes over them.
#ifndef BANDREC_INDEX_TYPE_LISTS_H
#define BANDREC_INDEX_TYPE_LISTS_H

#include <stddef.h>

#include <array>

#include "fs/path_list.h"
#include "platform/log.h"

namespace bandrec {

struct TypeList {
    const char* member;      // the recycler's member that holds the list
    const char* logType;     // the log type's name in trace-file paths
    bool keepsFirst;         // a thinning spares the first entry while more than three are left
    vtlog_record countLine;  // INFO "<member> Array size:%d.", once a folder index is read
};

// The rows of kTypeLists, in the order of declaration.
enum TypeListId : size_t {
    kPS,
    kL1,
    kDAK,
    kDMDSPMLT,
    kMD2GMLT,
    kMALMOASM,
    kFDDSPMLT,
    kASTL1,
    kLTEExtMD,
    kEMD,
    kTypeListCount
};

// One spelling of each member gives its row's name and its count line's format.
#define BANDREC_TYPE_LIST(member, logType, keepsFirst)     \
    {                                                      \
#member, logType, keepsFirst, {                    \
            kLogTag, #member " Array size:%d.", VTLOG_INFO \
        }                                                  \
    }

inline constexpr TypeList kTypeLists[kTypeListCount] = {
        BANDREC_TYPE_LIST(mPSArray, "BRLog_PS", true),
        BANDREC_TYPE_LIST(mL1Array, "BRLog_L1", true),
        BANDREC_TYPE_LIST(mDAKArray, "BRLog_DAK", true),
        BANDREC_TYPE_LIST(mDMDSPMLTArray, "BRLog_DMDSPMLT", true),
        BANDREC_TYPE_LIST(mMD2GMLTArray, "BRLog_MD2GMLT", true),
        BANDREC_TYPE_LIST(mMALMOASMArray, "BRLog_MALMOASM", true),
        BANDREC_TYPE_LIST(mFDDSPMLTArray, "BRLog_FDDSPMLT", true),
        BANDREC_TYPE_LIST(mASTL1Array, "BRLog_ASTL1", true),
        BANDREC_TYPE_LIST(mLTEExtMDArray, "ExtBRLog_", false),
        BANDREC_TYPE_LIST(mEMDArray, "BRLog", false),
};
#undef BANDREC_TYPE_LIST

// The order in which a trace file's name is matched, which is also the order of the count lines:
// a type name that another holds ("BRLog" in "BRLog_PS") comes after it.
inline constexpr TypeListId kMatchOrder[kTypeListCount] = {
        kPS, kL1, kDAK, kASTL1, kDMDSPMLT, kMD2GMLT, kMALMOASM, kFDDSPMLT, kLTEExtMD, kEMD,
};
// The order in which a thinning takes one file of each type.
inline constexpr TypeListId kSweepOrder[kTypeListCount] = {
        kL1, kDAK, kPS, kDMDSPMLT, kMD2GMLT, kASTL1, kFDDSPMLT, kMALMOASM, kLTEExtMD, kEMD,
};
// The order in which clearArray empties them.
inline constexpr TypeListId kClearOrder[kTypeListCount] = {
        kPS, kL1, kDAK, kDMDSPMLT, kMD2GMLT, kASTL1, kMALMOASM, kFDDSPMLT, kLTEExtMD, kEMD,
};

// The lists that one folder index fills, wherever their owner keeps them.
struct FolderIndexLists {
    PathList* entries;                             // every trace-file entry, in file order
    std::array<PathList*, kTypeListCount> byType;  // the entries of each type, by TypeListId
};

// Empties the type lists in kClearOrder, then the entries.
inline void clearFolderIndexLists(const FolderIndexLists& lists) {
    for (TypeListId id : kClearOrder) lists.byType[id]->clear();
    lists.entries->clear();
}

}  // namespace bandrec

#endif  // BANDREC_INDEX_TYPE_LISTS_H
