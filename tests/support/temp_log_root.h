// A temporary log root built by a test, removed with everything in it when the test ends.
#ifndef BANDREC_TESTS_SUPPORT_TEMP_LOG_ROOT_H
#define BANDREC_TESTS_SUPPORT_TEMP_LOG_ROOT_H

#include <stdint.h>

#include <string>
#include <vector>

namespace bandrec::test {

class TempLogRoot {
  public:
    TempLogRoot();
    ~TempLogRoot();

    TempLogRoot(const TempLogRoot&) = delete;
    TempLogRoot& operator=(const TempLogRoot&) = delete;

    // The root's absolute path.
    const std::string& path() const { return mPath; }
    // path() + "/" + relative; an empty relative names the root itself.
    std::string at(const std::string& relative) const;

    // Builders take paths relative to the root and create missing parent folders. Each returns
    // the absolute path of what it made.
    std::string addFolder(const std::string& relative);
    // A sparse file of exactly `bytes` bytes.
    std::string addFile(const std::string& relative, int64_t bytes);
    std::string addLink(const std::string& relative, const std::string& target);
    // An index file: `lines` joined by CR, with a CR after the last when `finalCr` is true.
    std::string writeIndex(const std::string& relative, const std::vector<std::string>& lines,
                           bool finalCr = true);
    std::string writeBytes(const std::string& relative, const std::string& bytes);

    bool exists(const std::string& relative) const;
    // Removes everything beneath the root (not crossing mounts), leaving it empty.
    void clear();
    // Dates every folder's modification, the root's too, `seconds` from now: an hour back, as
    // though the tree had stood unchanged since, or ahead, as though it had just been written
    // whatever the time it took (links not followed, no other mount entered). Whatever is added
    // or removed after sets its folder's time to now again.
    void dateFolders(int seconds);

  private:
    std::string mPath;
};

// The folder that temporary files and folders go in, as libbase's TemporaryDir picks it:
// $TMPDIR when set and not empty, else /data/local/tmp on Android and /tmp elsewhere.
std::string tempFolderBase();

// A new empty folder "<tempFolderBase()>/<prefix>.XXXXXX" whose random part never holds "EE".
// The caller removes it.
std::string makeTempDir(const std::string& prefix);

// Sorted paths, relative to `root`, of everything beneath it (links not followed).
std::vector<std::string> listTree(const std::string& root);
// A byte-for-byte and type-for-type fingerprint of a tree, for "nothing here changed" checks.
std::string fingerprintTree(const std::string& root);

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_TEMP_LOG_ROOT_H
