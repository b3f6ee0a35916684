// What the layout check finds: every finding's code, severity and text in one table, which the
// check, its report, its JSON and its man page all follow.
#ifndef BANDREC_TOOLS_CHECK_FINDING_H
#define BANDREC_TOOLS_CHECK_FINDING_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>

namespace bandrec::tools {

// ERROR: the recycler will do the wrong thing or cannot reach data. WARNING: likely a mistake
// of the writer. NOTE: how the recycler will treat something. Ordered most severe first.
enum class Severity { kError, kWarning, kNote };

const char* severityName(Severity severity);

// X(Id, code, severity, text): each "%s" of the text is filled, in order, when the finding is
// made; the text is one sentence after the path, without a newline.
#define BANDREC_FOREACH_FINDING(X)                                                                 \
    X(RootTooLong, "root-too-long", kError,                                                        \
      "longer than 241 characters (%s): the recycler refuses the root and removes nothing")        \
    X(RootHoldsEe, "root-holds-ee", kError,                                                        \
      "holds \"EE\": every top index line is ignored as an EE folder's, so a recycle removes "     \
      "nothing")                                                                                   \
    X(RootSpelling, "root-spelling", kError,                                                       \
      "%s: as given, the recycler takes every named folder for one the index does not name and "   \
      "removes the running folder whole")                                                          \
    X(RootHoldsTypeName, "root-holds-type-name", kWarning,                                         \
      "holds \"%s\": every listed file whose name holds no type looked for before it is taken "    \
      "for that type")                                                                             \
    X(RootIsLink, "root-is-link", kNote,                                                           \
      "a link: the recycler follows it, and the indexes must spell folders under the root as "     \
      "given, not under where it points")                                                          \
    X(TopIndexMissing, "top-index-missing", kError,                                                \
      "missing: a recycle reads no folder from it and removes nothing")                            \
    X(TopIndexNotRegular, "top-index-not-regular", kError,                                         \
      "not a regular file: a recycle does not read it and removes nothing")                        \
    X(TopIndexUnreadable, "top-index-unreadable", kError,                                          \
      "cannot be read (%s): a recycle removes nothing")                                            \
    X(TopIndexNamesNothing, "top-index-names-nothing", kError,                                     \
      "names no folder: a recycle removes nothing")                                                \
    X(CrlfLineEnds, "crlf-line-ends", kError,                                                      \
      "CR LF line ends (%s): lines are split at CR only, so every line after the first begins "    \
      "with an LF and names nothing")                                                              \
    X(LfLineEnds, "lf-line-ends", kError,                                                          \
      "LF line ends without a CR (%s): lines are split at CR only, so they run together into "     \
      "lines that name nothing")                                                                   \
    X(InvalidLine, "invalid-line", kError, "%s over 255 bytes or holding a NUL byte, skipped%s")   \
    X(LastLineDropped, "last-line-dropped", kError,                                                \
      "the last line has no CR after it and is shorter than the first, so it is taken for one "    \
      "still being written and dropped: the running folder is taken to be %s instead")             \
    X(TopLineNotFolderPath, "top-line-not-folder-path", kError,                                    \
      "%s other than the root as given, \"/\" and folder names: they match no folder the "         \
      "recycler finds (first: %s)")                                                                \
    X(RunningFolderMissing, "running-folder-missing", kError,                                      \
      "the running folder (the last the top index names) is not a folder here: the folder being "  \
      "written is not set apart and may be removed whole")                                         \
    X(NamedFolderMissing, "named-folder-missing", kNote,                                           \
      "named in the top index but not a folder here, as after a recycle removed it: the "          \
      "recycler passes over it")                                                                   \
    X(EeLineInTopIndex, "ee-line-in-top-index", kNote,                                             \
      "%s holding \"EE\", ignored: those folders are cleared last")                                \
    X(FolderPathTooLong, "folder-path-too-long", kError,                                           \
      "longer than 241 characters: its index is never read, so no file of the folder (%s, %s) "    \
      "is thinned by type: %s")                                                                    \
    X(FolderIndexMissing, "folder-index-missing", kWarning,                                        \
      "missing, so no file of the folder (%s, %s) is thinned by type: %s")                         \
    X(FolderIndexUnreadable, "folder-index-unreadable", kWarning,                                  \
      "%s: none of the folder's files is thinned by type: %s")                                     \
    X(EntryWithoutMarker, "entry-without-marker", kWarning,                                        \
      "%s without a \".dmp.dmp\", \".bin.bin\" or \".tmp\" marker: they name no file")             \
    X(EeLineNotRewritable, "ee-line-not-rewritable", kWarning,                                     \
      "%s shorter than the folder's path before \"_EE_\", or longer than 255 characters once "     \
      "rewritten: skipped")                                                                        \
    X(UnknownLogType, "unknown-log-type", kWarning,                                                \
      "%s of no known log type: never thinned by type (first: %s)")                                \
    X(EntryOutsideRoot, "entry-outside-root", kError,                                              \
      "%s not beneath the root as given: the recycler refuses to remove them (first: %s)")         \
    X(EntryFileMissing, "entry-file-missing", kNote,                                               \
      "%s naming a file that exists under neither of its names, as after a recycle removed it "    \
      "(first: %s)")                                                                               \
    X(UnlistedFiles, "unlisted-files", kWarning, "%s (%s) on disk that no index line lists: %s")   \
    X(LinkBeneathRoot, "link-beneath-root", kWarning,                                              \
      "a link: measured and removed as the link itself, never followed, so what it points to is "  \
      "never counted nor removed")                                                                 \
    X(MountPoint, "mount-point", kWarning,                                                         \
      "another file system is mounted here: the recycler neither counts nor removes what lies "    \
      "in it, nor the folder itself")                                                              \
    X(SpecialFile, "special-file", kWarning,                                                       \
      "%s: counts nothing, and is removed as a file would be")                                     \
    X(PathTooLong, "path-too-long", kError,                                                        \
      "longer than 255 characters (%s): skipped by the recycler, never counted nor removed%s")     \
    X(FolderUnreadable, "folder-unreadable", kError,                                               \
      "cannot be read (%s): what it holds is neither counted nor removed")                         \
    X(UnnamedFolder, "unnamed-folder", kNote,                                                      \
      "not named in the top index: cleared first, and removed whole if thinning it does not "      \
      "free enough")                                                                               \
    X(BinFolder, "bin-folder", kNote, "holds \".bin\" files: left until after the running folder") \
    X(EeFolder, "ee-folder", kNote,                                                                \
      "its path holds \"EE\": cleared last, after every other folder")                             \
    X(RootFiles, "root-files", kNote,                                                              \
      "%s directly in the root, %s, counted toward its size and never removed")

enum class FindingCode {
#define BANDREC_FINDING_ID(id, code, severity, text) k##id,
    BANDREC_FOREACH_FINDING(BANDREC_FINDING_ID)
#undef BANDREC_FINDING_ID
};

struct FindingKind {
    FindingCode id;
    const char* code;  // stable, e.g. "crlf-line-ends"
    Severity severity;
    const char* text;  // with a "%s" for each detail
};

// Every kind of finding, in the order of the table above.
extern const FindingKind kFindingKinds[];
extern const size_t kFindingKindCount;

const FindingKind& findingKind(FindingCode code);

struct Finding {
    Severity severity;
    std::string code;    // the kind's code
    std::string path;    // the file or folder it is about
    std::string text;    // one sentence, no newline
    int64_t count = 0;   // lines, entries or files concerned, 0 when it does not apply
    int64_t tenthM = 0;  // their size as the recycler counts it, 0 when it does not apply
};

// A finding of kind `code` about `path`, its text's "%s" filled with `details` in order.
Finding makeFinding(FindingCode code, const std::string& path,
                    std::initializer_list<std::string> details = {}, int64_t count = 0,
                    int64_t tenthM = 0);

// The two endings of a finding about files that are never thinned by type: the running folder's
// (which is never removed whole, so `tenthM` stay out of reach) and every other folder's.
std::string outOfReach(bool running, int64_t tenthM);

// "1 line", "4 lines": a count and its noun, for the findings' texts.
std::string counted(int64_t n, const char* one, const char* many);

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_CHECK_FINDING_H
