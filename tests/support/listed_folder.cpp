/*
 * Prepares a recycler on a temporary log root, fills folders with files of a chosen size, and
 * reads back from the recorded log lines which files were reported removed. RecyclerOnRoot clears
 * the recorder before it sets up, so removedNames does not see lines from earlier work.
 */
#include "support/listed_folder.h"

#include "support/platform_recorder.h"

namespace bandrec::test {

void prepareRecycler(bandrec_clear_log& recycler, const TempLogRoot& root, int32_t needM) {
    recycler.setLogRoot(root.path().c_str());
    recycler.mNeedClearSize = needM;
    recycler.mDeletedSize = 0;
}

RecyclerOnRoot::RecyclerOnRoot(int32_t needM) {
    resetEvents();
    prepareRecycler(recycler, root, needM);
}

std::vector<std::string> listedFiles(TempLogRoot& root, const std::string& folder,
                                     const std::vector<std::string>& names, int64_t tenthM) {
    std::vector<std::string> entries;
    for (const std::string& name : names) {
        root.addFile(folder + "/" + name + ".dmp", tenthM * 104448);
        // The returned entry carries one more ".dmp" than the file on disk: "a" is written as
        // a.dmp and listed as a.dmp.dmp.
        entries.push_back(root.at(folder + "/" + name + ".dmp.dmp"));
    }
    return entries;
}

std::vector<std::string> removedNames() {
    static const std::string kPrefixes[] = {"removeFileAndGetSize Remove File:",
                                            "clearLogs Remove File:"};
    std::vector<std::string> names;
    for (const std::string& text : logTexts(VTLOG_DEBUG)) {
        for (const std::string& prefix : kPrefixes) {
            if (text.rfind(prefix, 0) != 0) continue;
            // A line ending in "/a.dmp." is cut to "a.dmp.", then loses the final dot and the
            // extension, leaving "a".
            std::string name = text.substr(text.rfind('/') + 1);
            if (!name.empty() && name.back() == '.') name.pop_back();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0) {
                name.resize(name.size() - 4);
            }
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace bandrec::test
