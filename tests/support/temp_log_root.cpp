/*
 * Builds a scratch tree for a test with plain POSIX calls, and lists or fingerprints a tree
 * afterwards. A builder turns its relative path into an absolute one, makes the parent folders and
 * then creates the entry. Removal, dating and listing all walk the tree with nftw, whose callback
 * takes no argument of the caller's. The list, its root and the date offset therefore travel
 * through file-level variables, which allows one such walk at a time.
 */
#include "support/temp_log_root.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bandrec::test {
namespace {

// Makes each prefix that ends before a slash, so "/t/a/b" makes "/t" and "/t/a" but not "b". The
// search starts at 1 to pass over the leading slash. The result of mkdir is ignored because most
// prefixes exist already.
void ensureParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0755);
    }
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    // The result is dropped and 0 returned because any other value would end the walk and leave
    // the rest of the tree behind.
    remove(path);
    return 0;
}

int removeBeneath(const char* path, const struct stat*, int, struct FTW* ftw) {
    // Level 0 is the folder the walk started from, which clear() has to keep.
    if (ftw->level > 0) remove(path);
    return 0;
}

std::vector<std::string>* gTreeList;
std::string gTreeRoot;

int collectEntry(const char* path, const struct stat*, int, struct FTW*) {
    std::string entry(path);
    // The root's own entry is no longer than gTreeRoot and is left out. The + 1 drops the slash:
    // with root "/t/r", "/t/r/a/b" becomes "a/b".
    if (entry.size() > gTreeRoot.size()) gTreeList->push_back(entry.substr(gTreeRoot.size() + 1));
    return 0;
}

}  // namespace

std::string tempFolderBase() {
    const char* tmp = getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') return tmp;
#if defined(__ANDROID__)
    return "/data/local/tmp";
#else
    return "/tmp";
#endif
}

std::string makeTempDir(const std::string& prefix) {
    const std::string base = tempFolderBase();
    // A random name holding "EE" would make every folder beneath it an EE folder.
    for (;;) {
        std::string pattern = base + "/" + prefix + ".XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
        // The search starts after the base, since an "EE" in $TMPDIR would reject every try and
        // loop for ever. The prefix is searched too, so it must not hold "EE" itself.
        if (pattern.find("EE", base.size()) == std::string::npos) return pattern;
        rmdir(pattern.c_str());
    }
}

TempLogRoot::TempLogRoot() : mPath(makeTempDir("bandrec")) {}

void TempLogRoot::clear() {
    // FTW_DEPTH visits a folder after its contents, as remove() takes only empty folders. FTW_PHYS
    // hands over a link itself and not its target. The 16 bounds the descriptors held open, not
    // the depth.
    nftw(mPath.c_str(), removeBeneath, 16, FTW_DEPTH | FTW_MOUNT | FTW_PHYS);
}

TempLogRoot::~TempLogRoot() {
    // Made writable again first: a test may have taken rights away.
    chmod(mPath.c_str(), 0755);
    nftw(mPath.c_str(), removeEntry, 16, FTW_DEPTH | FTW_MOUNT | FTW_PHYS);
}

std::string TempLogRoot::at(const std::string& relative) const {
    return relative.empty() ? mPath : mPath + "/" + relative;
}

std::string TempLogRoot::addFolder(const std::string& relative) {
    std::string full = at(relative);
    // The added slash makes ensureParents create the last component as well.
    ensureParents(full + "/");
    return full;
}

std::string TempLogRoot::addFile(const std::string& relative, int64_t bytes) {
    std::string full = at(relative);
    ensureParents(full);
    int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // ftruncate sets the length without writing data, so even a huge file takes up hardly any disk
    // space.
    if (fd < 0 || ftruncate(fd, bytes) != 0) throw std::runtime_error("cannot create " + full);
    close(fd);
    return full;
}

std::string TempLogRoot::addLink(const std::string& relative, const std::string& target) {
    std::string full = at(relative);
    ensureParents(full);
    if (symlink(target.c_str(), full.c_str()) != 0) throw std::runtime_error("cannot link " + full);
    return full;
}

std::string TempLogRoot::writeIndex(const std::string& relative,
                                    const std::vector<std::string>& lines, bool finalCr) {
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i];
        // {"a", "b"} gives "a\rb\r", or "a\rb" without finalCr. An empty list gives an empty file
        // either way.
        if (i + 1 < lines.size() || finalCr) bytes += '\r';
    }
    return writeBytes(relative, bytes);
}

std::string TempLogRoot::writeBytes(const std::string& relative, const std::string& bytes) {
    std::string full = at(relative);
    ensureParents(full);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

bool TempLogRoot::exists(const std::string& relative) const {
    struct stat st;
    // lstat, so a link whose target is missing still counts as existing.
    return lstat(at(relative).c_str(), &st) == 0;
}

namespace {
int gDateSeconds = 0;
}  // namespace

void TempLogRoot::dateFolders(int seconds) {
    gDateSeconds = seconds;
    const int rc = nftw(
            mPath.c_str(),
            [](const char* path, const struct stat* st, int, struct FTW*) {
                if (!S_ISDIR(st->st_mode)) return 0;
                struct timespec times[2];
                clock_gettime(CLOCK_REALTIME, &times[0]);
                times[0].tv_sec += gDateSeconds;
                times[1] = times[0];
                // A failure here is not 0, so it ends the walk and reaches rc below.
                return utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
            },
            16, FTW_MOUNT | FTW_PHYS);
    if (rc != 0) throw std::runtime_error("cannot date the folders of " + mPath);
}

std::vector<std::string> listTree(const std::string& root) {
    std::vector<std::string> list;
    gTreeList = &list;
    gTreeRoot = root;
    nftw(root.c_str(), collectEntry, 16, FTW_MOUNT | FTW_PHYS);
    // nftw reports entries in whatever order the folders hold them; sorting makes two listings
    // comparable.
    std::sort(list.begin(), list.end());
    return list;
}

// Writes one line per entry with its mode, size and link target or content hash. Times and owners
// are left out, so touching a file does not change the result. std::hash is only sure to repeat
// within one run of a program, so compare fingerprints taken by the same process.
std::string fingerprintTree(const std::string& root) {
    std::ostringstream out;
    for (const std::string& relative : listTree(root)) {
        std::string full = root + "/" + relative;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        out << relative << " mode=" << std::oct << st.st_mode << std::dec << " size=" << st.st_size;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(full.c_str(), target, sizeof(target));
            // readlink adds no terminator, so the length comes from its result; a failure gives an
            // empty target.
            out << " -> " << std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISREG(st.st_mode)) {
            std::ifstream in(full, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            out << " hash=" << std::hash<std::string>()(content.str());
        }
        out << "\n";
    }
    return out.str();
}

}  // namespace bandrec::test
