#include "check/layout_check.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "check/freeable_figure.h"
#include "check/index_scan.h"
#include "check/layout_walk.h"
#include "check/no_link_file_system.h"
#include "common/root_spelling.h"
#include "driver/bandrec_clear_log.h"
#include "fs/beneath_root.h"
#include "fs/units.h"
#include "index/folder_index_reader.h"
#include "index/index_file.h"
#include "index/top_index_reader.h"

namespace bandrec::tools {
namespace {

// `line` is the root as given, "/", then one or more names: a path the walk forms for a folder.
bool formsFolderPath(const std::string& root, std::string_view line) {
    const std::string prefix = root + "/";
    if (line.size() <= prefix.size() || line.compare(0, prefix.size(), prefix) != 0) return false;
    std::string_view rest = line.substr(prefix.size());
    size_t from = 0;
    for (;;) {
        size_t slash = rest.find('/', from);
        std::string_view name = rest.substr(
                from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
        if (name.empty() || name == "." || name == "..") return false;
        if (slash == std::string_view::npos) return true;
        from = slash + 1;
    }
}

// A folder list in the order the passes visit it: unsigned bytes, a prefix first.
std::vector<std::string> sorted(const PathList& list) {
    std::vector<std::string> folders(list.begin(), list.end());
    std::sort(folders.begin(), folders.end());
    return folders;
}

// A line of nothing but LF bytes: what CR LF line ends leave after the last CR.
bool onlyLineFeeds(std::string_view line) {
    return line.find_first_not_of('\n') == std::string_view::npos;
}

class Checker {
  public:
    explicit Checker(const std::string& root)
        : mRoot(root), mFileSystem(root, posixFileSystem()), mReader(mFileSystem) {}

    std::vector<Finding> run() {
        // A root the recycler refuses has nothing else worth telling.
        if (!checkRoot()) return std::move(mFindings);
        measure();
        checkTopIndex();
        mTree = walkLayout(mRoot, &mFindings);
        checkFolders();
        return std::move(mFindings);
    }

    // The root as the recycler measures it, in tenth-M; known once run() has measured it.
    int64_t sizeTenthM() const { return mSizeTenthM; }

  private:
    void add(Severity severity, const char* code, const std::string& path, std::string text,
             int64_t count = 0, int64_t tenthM = 0) {
        mFindings.push_back({severity, code, path, std::move(text), count, tenthM});
    }

    bool isFolder(const std::string& path) {
        struct stat st;
        return mFileSystem.statAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode);
    }

    bool statOf(const std::string& path, struct stat* st) {
        return mFileSystem.statAt(AT_FDCWD, path.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    bool exists(const std::string& path) {
        struct stat st;
        return statOf(path, &st);
    }

    // False when the recycler refuses the root.
    bool checkRoot() {
        // The root's own index path must fit, as every folder's must.
        if (mRoot.size() > kMaxIndexedFolderLength) {
            add(Severity::kError, "root-too-long", mRoot,
                "longer than 241 characters (" + std::to_string(mRoot.size()) +
                        "): the recycler refuses the root and removes nothing");
            return false;
        }
        if (mRoot.find("EE") != std::string::npos) {
            add(Severity::kError, "root-holds-ee", mRoot,
                "holds \"EE\": every top index line is ignored as an EE folder's, so a recycle "
                "removes nothing");
        }
        for (const char* name : kLogTypeNames) {
            if (mRoot.find(name) == std::string::npos) continue;
            add(Severity::kWarning, "root-holds-type-name", mRoot,
                std::string("holds \"") + name +
                        "\": every listed file whose name holds no type looked for before it "
                        "is taken for that type");
            break;
        }
        struct stat st;
        if (lstat(mRoot.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            add(Severity::kNote, "root-is-link", mRoot,
                "a link: the recycler follows it, and the indexes must spell folders under the "
                "root as given, not under where it points");
        }
        return true;
    }

    // The recycler's own measurement, which also lists every folder it will visit.
    void measure() {
        mReader.mNormalFolderArray.clear();
        mReader.mEEFolderArray.clear();
        mSizeTenthM = static_cast<int64_t>(mReader.calculateFolderSize(mRoot.c_str()));
    }

    void checkTopIndex() {
        const std::string index = topIndexPath(mRoot);
        struct stat st;
        int rc = mFileSystem.statAt(AT_FDCWD, index.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        if (rc == -ENOENT) {
            add(Severity::kError, "top-index-missing", index,
                "missing: a recycle reads no folder from it and removes nothing");
            return;
        }
        int64_t validLines = 0;
        int64_t eeLines = 0;
        bool lastComplete = true;
        bool lastOnlyLineFeeds = false;
        IndexScan scan = scanIndex(mFileSystem, index, [&](const LineView& line) {
            if (!line.valid) return;
            if (line.text.find("EE") != std::string_view::npos) {
                ++eeLines;
                return;
            }
            ++validLines;
            lastComplete = line.complete;
            lastOnlyLineFeeds = onlyLineFeeds(line.text);
        });
        if (scan.notRegular) {
            add(Severity::kError, "top-index-not-regular", index,
                "not a regular file: a recycle does not read it and removes nothing");
            return;
        }
        if (scan.error < 0) {
            add(Severity::kError, "top-index-unreadable", index,
                std::string("cannot be read (") + strerror(-scan.error) +
                        "): a recycle removes nothing");
            return;
        }
        addLineFindings(index, scan, &mFindings);
        if (eeLines > 0) {
            add(Severity::kNote, "ee-line-in-top-index", index,
                counted(eeLines, "line", "lines") +
                        " holding \"EE\", ignored: those folders are cleared last",
                eeLines);
        }

        std::string readPath = index;
        const int accepted = mReader.readTopFolderTxtFile(&readPath[0]);
        for (const ListedPath& line : mReader.mTreeFolderArray) mNamed.push_back(line);
        if (accepted <= 0) {
            add(Severity::kError, "top-index-names-nothing", index,
                "names no folder: a recycle removes nothing");
            return;
        }
        mRunning = mNamed.back();
        // A last line of LF bytes alone is what CR LF line ends leave, reported with them.
        if (!lastComplete && !lastOnlyLineFeeds && validLines == accepted + 1) {
            add(Severity::kError, "last-line-dropped", index,
                "the last line has no CR after it and is shorter than the first, so it is "
                "taken for one still being written and dropped: the running folder is taken "
                "to be " +
                        mRunning + " instead",
                1);
        }

        RootSpelling spelling = checkRootSpelling(mRoot);
        if (spelling.mismatched()) {
            add(Severity::kError, "root-spelling", mRoot,
                rootSpellingMessage(spelling) +
                        ": as given, the recycler takes every named folder for one the index "
                        "does not name and removes the running folder whole");
        }
        std::set<std::string> malformedLines;
        if (!spelling.mismatched()) {
            int64_t malformed = 0;
            std::string example;
            for (const std::string& line : mNamed) {
                if (formsFolderPath(mRoot, line)) continue;
                if (malformed++ == 0) example = line;
                malformedLines.insert(line);
            }
            if (malformed > 0) {
                add(Severity::kError, "top-line-not-folder-path", index,
                    counted(malformed, "line", "lines") +
                            " other than the root as given, \"/\" and folder names: they "
                            "match no folder the recycler finds (first: " +
                            example + ")",
                    malformed);
            }
        }
        for (const std::string& folder : mNamed) {
            // A malformed line is reported above; the running folder's matters on its own.
            if ((folder != mRunning && malformedLines.count(folder) > 0) || isFolder(folder)) {
                continue;
            }
            if (folder == mRunning) {
                add(Severity::kError, "running-folder-missing", folder,
                    "the running folder (the last the top index names) is not a folder here: "
                    "the folder being written is not set apart and may be removed whole");
            } else {
                add(Severity::kWarning, "named-folder-missing", folder,
                    "named in the top index but not a folder here");
            }
        }
    }

    void checkFolders() {
        const std::set<std::string> named(mNamed.begin(), mNamed.end());
        for (const std::string& folder : sorted(mReader.mNormalFolderArray)) {
            const bool isNamed = named.count(folder) > 0;
            if (!isNamed) {
                add(Severity::kNote, "unnamed-folder", folder,
                    "not named in the top index: cleared first, and removed whole if thinning "
                    "it does not free enough");
            }
            if (folder != mRunning && mReader.findBinInFolder(folder.c_str()) > 0) {
                add(Severity::kNote, "bin-folder", folder,
                    "holds \".bin\" files: left until after the running folder");
            }
            checkFolderIndex(folder);
        }
        for (const std::string& folder : sorted(mReader.mEEFolderArray)) {
            add(Severity::kNote, "ee-folder", folder,
                "its path holds \"EE\": cleared last, after every other folder");
            checkFolderIndex(folder);
        }
        int64_t rootFiles = 0;
        int64_t rootTenthM = 0;
        for (const TreeFile& file : mTree.files[mRoot]) {
            if (file.name == kIndexFileName || file.tenthM == 0) continue;
            ++rootFiles;
            rootTenthM += file.tenthM;
        }
        if (rootFiles > 0) {
            add(Severity::kNote, "root-files", mRoot,
                counted(rootFiles, "file", "files") + " directly in the root, " +
                        shownM(rootTenthM) + ", counted toward its size and never removed",
                rootFiles, rootTenthM);
        }
    }

    void checkFolderIndex(const std::string& folder) {
        const bool running = folder == mRunning;
        const std::vector<TreeFile>& files = mTree.files[folder];
        int64_t fileCount = 0;
        int64_t filesTenthM = 0;
        for (const TreeFile& file : files) {
            if (file.name == kIndexFileName) continue;
            ++fileCount;
            filesTenthM += file.tenthM;
        }
        const std::string outOfReach =
                running ? ": the running folder is never removed whole, so " + shownM(filesTenthM) +
                                  " stay out of reach"
                        : ": they are only removed with the whole folder";
        if (folder.size() > kMaxIndexedFolderLength) {
            if (fileCount == 0) return;
            add(Severity::kError, "folder-path-too-long", folder,
                "longer than 241 characters: its index is never read, so no file of the folder (" +
                        counted(fileCount, "file", "files") + ", " + shownM(filesTenthM) +
                        ") is thinned by type" + outOfReach,
                fileCount, filesTenthM);
            return;
        }
        const std::string index = indexFilePath(folder);
        if (!exists(index)) {
            if (fileCount == 0) return;
            add(Severity::kWarning, "folder-index-missing", index,
                "missing, so no file of the folder (" + counted(fileCount, "file", "files") + ", " +
                        shownM(filesTenthM) + ") is thinned by type" + outOfReach,
                fileCount, filesTenthM);
            return;
        }

        const bool rewrites = folder.find("_EE_") != std::string::npos;
        int64_t withoutMarker = 0;
        int64_t notRewritable = 0;
        std::vector<std::string> entries;
        std::string entry;
        IndexScan scan = scanIndex(mFileSystem, index, [&](const LineView& line) {
            if (!line.valid || onlyLineFeeds(line.text)) return;
            if (!holdsFileMarker(line.text)) {
                ++withoutMarker;
                return;
            }
            if (!folderIndexEntry(folder, line.text, &entry)) {
                ++notRewritable;
                return;
            }
            entries.push_back(entry);
        });
        if (scan.notRegular || scan.error < 0) {
            add(Severity::kWarning, "folder-index-unreadable", index,
                std::string(scan.notRegular ? "not a regular file"
                                            : "cannot be read (" +
                                                      std::string(strerror(-scan.error)) + ")") +
                        ": none of the folder's files is thinned by type" + outOfReach,
                fileCount, filesTenthM);
            return;
        }
        addLineFindings(index, scan, &mFindings);
        if (withoutMarker > 0) {
            add(Severity::kWarning, "entry-without-marker", index,
                counted(withoutMarker, "line", "lines") +
                        " without a \".dmp.dmp\", \".bin.bin\" or \".tmp\" marker: they name no "
                        "file",
                withoutMarker);
        }
        if (rewrites && notRewritable > 0) {
            add(Severity::kWarning, "ee-line-not-rewritable", index,
                counted(notRewritable, "line", "lines") +
                        " shorter than the folder's path before \"_EE_\", or longer than 255 "
                        "characters once rewritten: skipped",
                notRewritable);
        }

        std::set<std::pair<dev_t, ino_t>> listed;
        int64_t missing = 0, outside = 0, unknown = 0;
        std::string firstMissing, firstOutside, firstUnknown;
        auto note = [](int64_t* count, std::string* first, const std::string& what) {
            if ((*count)++ == 0) *first = what;
        };
        for (const std::string& e : entries) {
            if (findLogType(e) < 0) note(&unknown, &firstUnknown, e);
            if (!isStrictlyBeneath(mRoot, e)) {
                note(&outside, &firstOutside, e);
                continue;
            }
            // Removed as the entry without its marker's last four characters, or else as is.
            struct stat st;
            if (statOf(e.substr(0, e.size() - 4), &st) || statOf(e, &st)) {
                listed.emplace(st.st_dev, st.st_ino);
            } else {
                note(&missing, &firstMissing, e);
            }
        }
        if (unknown > 0) {
            add(Severity::kWarning, "unknown-log-type", index,
                counted(unknown, "entry", "entries") +
                        " of no known log type: never thinned by type (first: " + firstUnknown +
                        ")",
                unknown);
        }
        if (outside > 0) {
            add(Severity::kError, "entry-outside-root", index,
                counted(outside, "entry", "entries") +
                        " not beneath the root as given: the recycler refuses to remove them "
                        "(first: " +
                        firstOutside + ")",
                outside);
        }
        if (missing > 0) {
            add(Severity::kWarning, "entry-file-missing", index,
                counted(missing, "entry", "entries") +
                        " naming a file that exists under neither of its names (first: " +
                        firstMissing + ")",
                missing);
        }

        int64_t unlisted = 0;
        int64_t unlistedTenthM = 0;
        for (const TreeFile& file : files) {
            if (file.name == kIndexFileName || listed.count({file.dev, file.ino}) > 0) continue;
            ++unlisted;
            unlistedTenthM += file.tenthM;
        }
        if (unlisted > 0) {
            const std::string reach = running ? ": the running folder is never removed whole, so " +
                                                        shownM(unlistedTenthM) +
                                                        " stay out of reach"
                                              : ": they are only removed with the whole folder";
            add(Severity::kWarning, "unlisted-files", folder,
                counted(unlisted, "file", "files") + " (" + shownM(unlistedTenthM) +
                        ") on disk that no index line lists" + reach,
                unlisted, unlistedTenthM);
        }
    }

    const std::string mRoot;
    NoLinkFileSystem mFileSystem;
    bandrec_clear_log mReader;  // reads only: its removals are never called
    std::vector<Finding> mFindings;
    int64_t mSizeTenthM = 0;
    std::vector<std::string> mNamed;  // the folders the top index names, as the reader takes them
    std::string mRunning;             // the last of them
    LayoutTree mTree;
};

}  // namespace

std::string shownM(int64_t tenthM) {
    return std::to_string(tenthM / 10) + "." + std::to_string(tenthM % 10) + " M";
}

std::string counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char* severityName(Severity severity) {
    switch (severity) {
        case Severity::kError:
            return "ERROR";
        case Severity::kWarning:
            return "WARNING";
        case Severity::kNote:
            return "NOTE";
    }
    return "NOTE";
}

int LayoutReport::count(Severity severity) const {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [&](const Finding& f) {
        return f.severity == severity;
    }));
}

LayoutReport checkLayout(const std::string& root, const int* recycleSize) {
    LayoutReport report;
    report.root = root;
    Checker checker(root);
    report.findings = checker.run();
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.severity < b.severity; });
    report.figure = measureFreeable(root);
    report.figure.sizeTenthM = checker.sizeTenthM();
    if (recycleSize != nullptr) {
        report.hasRecycleSize = true;
        report.recycleSize = *recycleSize;
    }
    return report;
}

int exitStatusOf(const LayoutReport& report) {
    if (report.count(Severity::kError) > 0) return kExitErrors;
    if (report.count(Severity::kWarning) > 0) return kExitWarnings;
    return 0;
}

}  // namespace bandrec::tools
