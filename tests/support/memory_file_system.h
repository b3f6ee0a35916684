// A whole file system in memory, behind the recycler's file-system seam: folders, files with
// contents or only a size, symbolic links, mount points (of another device, or a bind of the same
// one that only statx's mount-root bit tells), and listings without entry types. Lookups behave
// as the kernel's do: links are followed on the way and, unless told otherwise, at the end; a
// mount point cannot be removed. Listings give the newest entry first, as a tmpfs does. Nothing
// here touches the disk, so fuzzers run thousands of whole runs a second.
#ifndef BANDREC_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H
#define BANDREC_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H

#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/file_system.h"

namespace bandrec::test {

class MemoryFileSystem : public FileSystemWrapper {
  public:
    MemoryFileSystem();

    // A copy of `other`'s tree and settings, with none of its descriptors.
    MemoryFileSystem(const MemoryFileSystem& other);
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    // Builders take absolute paths, follow links on the way and make missing parent folders.
    // Each answers 0, or -errno when the entry cannot be made (it exists, a parent is a file).
    int addFolder(const std::string& path);
    // A file of `bytes` bytes that reads as zeros.
    int addFile(const std::string& path, int64_t bytes);
    // A file holding `contents`, made or, when it is a file already, rewritten.
    int writeFile(const std::string& path, const std::string& contents);
    int addLink(const std::string& path, const std::string& target);
    // Makes the empty folder at `path` the root of a mount: of another device, or with
    // `sameDevice` a bind of this one, told apart only by statx's mount-root bit. Without
    // `reportsMountRoot` the kernel is one before 5.8, which does not report that bit.
    int mountAt(const std::string& path, bool sameDevice, bool reportsMountRoot = true);
    // Makes every listing give DT_UNKNOWN, as some file systems do.
    void hideEntryTypes(bool hide) { mHideTypes = hide; }

    // Whether `path` names an entry (the last link not followed).
    bool exists(const std::string& path) const;
    // Sorted paths, relative to `path`, of everything beneath it, mounts included.
    std::vector<std::string> listTree(const std::string& path) const;
    // Names, types, sizes, contents and link targets of the tree beneath `path`.
    std::string fingerprint(const std::string& path) const;
    // How many calls the seam has seen.
    int calls() const { return mCalls; }

    int openAt(int dirFd, const char* path, int flags) override;
    int statAt(int dirFd, const char* path, struct stat* st, int flags) override;
    int statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                    int flags) override;
    int unlinkAt(int dirFd, const char* name, int flags) override;
    int openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) override;
    ssize_t read(int fd, void* buffer, size_t count) override;
    // Always granted: one process's runs take turns on their own.
    int lock(int fd, int operation) override;

  private:
    struct Node {
        mode_t type;  // S_IFDIR, S_IFREG or S_IFLNK
        dev_t dev;
        bool mountRoot = false;         // the root of a mount beneath its parent's tree
        bool reportsMountRoot = false;  // statx tells mountRoot
        int parent = 0;
        int64_t size = 0;           // a file's size; its contents come first, zeros after
        std::string name;           // its name in its parent
        std::string data;           // a file's contents, or a link's target
        std::vector<int> children;  // a folder's, in the order made
    };
    class DirectoryListing;
    struct OpenFile {
        int node = -1;  // none: the descriptor was never handed out here
        int64_t offset = 0;
    };

    // The node `path` names from `dirFd`, or -errno. Links are followed on the way, and at the
    // end when `follow`.
    int resolve(int dirFd, const char* path, bool follow) const;
    // The same from the folder `node`, `depth` links deep. With `remember`, the walk starts
    // from the deepest folder the last remembered walk from `node` reached on the components
    // `path` shares with it, and is remembered in turn.
    int walk(int node, std::string_view path, bool follow, int depth, bool remember = false) const;
    // Where a remembered walk of `path` from `*node` starts: the offset in `path`, and the
    // folder in `*node`.
    size_t resume(int* node, std::string_view path) const;
    // Forgets the last remembered walk, when the tree changes the way to a folder.
    void forgetSteps();
    // The folder that holds the last component of `path`, with that component in `last`.
    int resolveParent(int dirFd, const char* path, std::string* last) const;
    int startNode(int dirFd, const char* path) const;
    // What the descriptor `fd` stands for, or null.
    OpenFile* openFile(int fd);
    const OpenFile* openFile(int fd) const;
    int childOf(int folder, std::string_view name) const;
    // Makes the entry `path` of `type`, and its missing parents; answers its node or -errno.
    int make(const std::string& path, mode_t type);
    int addChild(int folder, std::string_view name, mode_t type);
    void fill(int node, struct stat* st) const;
    int statNode(int dirFd, const char* path, int flags) const;
    void addTree(int node, const std::string& prefix, std::vector<std::string>* out) const;
    void printTree(int node, std::string* out) const;

    std::vector<Node> mNodes;  // node 0 is "/"; a removed node stays, unreachable
    // What each descriptor handed out stands for. A descriptor is a real one, a duplicate of one
    // open on /dev/null, so that it closes as any other; a stale entry is replaced when the
    // kernel hands out its number again.
    // Indexed by descriptor, as the kernel hands out the lowest free number.
    std::vector<OpenFile> mOpen;
    // The last remembered walk: its path, the folder it started from, and the folder each of its
    // leading components led to, with the offset where that component ends. Most lookups are by
    // absolute path, one after another in the same folder or the next. Forgotten whenever an
    // entry is made or a folder or link removed, so that it never leads where a walk would not.
    struct Step {
        size_t end;
        int node;
    };
    mutable std::string mLastPath;
    mutable int mLastStart = -1;
    mutable std::vector<Step> mSteps;
    // The lists of closed listings, kept for the next ones to fill.
    std::vector<std::vector<int>> mSpareListings;
    bool mHideTypes = false;
    int mCalls = 0;
    dev_t mNextDevice = 2;
};

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H
