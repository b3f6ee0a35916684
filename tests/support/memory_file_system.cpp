/*
 * Answers the recycler's file-system calls from mNodes, a vector in which a node's index is its
 * identity and a folder holds the indexes of its children. A call turns a descriptor and a path
 * into a node through startNode and walk, and one int carries either that index or a negative
 * errno. The builders reach the same nodes through make and addChild. Nodes are added and unlinked
 * but not erased, so that indexes kept in mOpen, in a listing or in the remembered steps still
 * lead somewhere.
 */
#include "support/memory_file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace bandrec::test {
namespace {

constexpr int kMaxLinkDepth = 40;  // as the kernel's ELOOP limit
constexpr int64_t kFolderSize = 4096;

// Moves `at` past the next component of `path` and answers it; empty at the end. Runs of "/"
// make no empty component. Byte by byte, as sameName: components are short, and a call of
// memchr or memcmp here would cost more than the search, sanitizer checks and fuzzer hooks on
// every call.
std::string_view nextComponent(std::string_view path, size_t* at) {
    // With "/a//b" the first call answers "a" and leaves `at` at 2; the next skips both slashes
    // and answers "b", from 4 to 5; a third answers an empty view.
    size_t start = *at;
    while (start < path.size() && path[start] == '/') ++start;
    size_t end = start;
    while (end < path.size() && path[end] != '/') ++end;
    *at = end;
    return std::string_view(path.data() + start, end - start);
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The listing's type of an entry, DT_UNKNOWN when listings hide them.
unsigned char direntType(mode_t type, bool hidden) {
    if (hidden) return DT_UNKNOWN;
    return type == S_IFDIR ? DT_DIR : type == S_IFLNK ? DT_LNK : DT_REG;
}

// The descriptor every one handed out duplicates; open for the life of the process.
int placeholder() {
    static const int fd = [] {
        int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (opened < 0) throw std::runtime_error("cannot open /dev/null");
        return opened;
    }();
    return fd;
}

}  // namespace

// A folder's entries as it was opened, newest first as a tmpfs lists, after "." and "..". The
// names are the nodes' own: a node keeps its name after its removal. A listing does not outlive
// its file system.
class MemoryFileSystem::DirectoryListing final : public DirectoryStream {
  public:
    DirectoryListing(unique_fd fd, MemoryFileSystem& fileSystem, const Node& folder)
        : mFd(std::move(fd)), mFileSystem(fileSystem) {
        // A list a closed listing left, if any: its room serves again.
        if (!fileSystem.mSpareListings.empty()) {
            mEntries = std::move(fileSystem.mSpareListings.back());
            fileSystem.mSpareListings.pop_back();
        }
        // The indexes are copied, so entries made or removed while the listing is open do not
        // change what it gives. assign drops what a spare list held and keeps its room.
        mEntries.assign(folder.children.begin(), folder.children.end());
        // With 3 entries this starts at 5: next gives "." at 4, ".." at 3, then the entries at 2,
        // 1 and 0, and answers 0 from there on.
        mNext = mEntries.size() + 2;
    }
    ~DirectoryListing() override { mFileSystem.mSpareListings.push_back(std::move(mEntries)); }

    int fd() const override { return mFd.get(); }

    int next(DirEntry* entry) override {
        if (mNext == 0) return 0;
        --mNext;
        if (mNext >= mEntries.size()) {
            entry->name = mNext == mEntries.size() + 1 ? "." : "..";
            entry->type = direntType(S_IFDIR, mFileSystem.mHideTypes);
            return 1;
        }
        const Node& node = mFileSystem.mNodes[mEntries[mNext]];
        entry->name = node.name;
        entry->type = direntType(node.type, mFileSystem.mHideTypes);
        return 1;
    }

  private:
    unique_fd mFd;
    MemoryFileSystem& mFileSystem;
    std::vector<int> mEntries;  // the folder's children when it was opened, oldest first
    size_t mNext;               // counts down: "." and ".." above the entries
};

MemoryFileSystem::MemoryFileSystem() {
    Node root;
    root.type = S_IFDIR;
    // Mounts of another device count up from 2, so 1 stays this tree's own. The root's parent is
    // left 0, itself, so ".." at "/" stays there.
    root.dev = 1;
    mNodes.push_back(root);
}

// Indexes stay true in the copy because mNodes is copied whole. The remembered walk, the spare
// listings and the call count start afresh.
MemoryFileSystem::MemoryFileSystem(const MemoryFileSystem& other)
    : FileSystemWrapper(),
      mNodes(other.mNodes),
      mHideTypes(other.mHideTypes),
      mNextDevice(other.mNextDevice) {}

MemoryFileSystem::OpenFile* MemoryFileSystem::openFile(int fd) {
    if (fd < 0 || static_cast<size_t>(fd) >= mOpen.size()) return nullptr;
    OpenFile& file = mOpen[static_cast<size_t>(fd)];
    // Slots that resize made for numbers not handed out hold node -1. The pointer leads into
    // mOpen, so an openAt that grows it leaves the pointer dangling.
    return file.node < 0 ? nullptr : &file;
}

const MemoryFileSystem::OpenFile* MemoryFileSystem::openFile(int fd) const {
    return const_cast<MemoryFileSystem*>(this)->openFile(fd);
}

// Answers -1 for no such entry, which is not meant as an errno: callers test the sign and choose
// their own error. make refuses a name already there, so the first match is the only one.
int MemoryFileSystem::childOf(int folder, std::string_view name) const {
    // Members are read through a local reference in the calls the library makes: in a build
    // with -fsanitize=vptr, each access through `this` checks the dynamic type again.
    const std::vector<Node>& nodes = mNodes;
    for (const int child : nodes[folder].children) {
        if (sameName(nodes[child].name, name)) return child;
    }
    return -1;
}

int MemoryFileSystem::startNode(int dirFd, const char* path) const {
    const std::vector<Node>& nodes = mNodes;
    if (path[0] == '/' || dirFd == AT_FDCWD) return 0;
    const OpenFile* file = openFile(dirFd);
    if (file == nullptr) return -EBADF;
    if (nodes[file->node].type != S_IFDIR) return -ENOTDIR;
    return file->node;
}

int MemoryFileSystem::resolve(int dirFd, const char* path, bool follow) const {
    if (path[0] == '\0') return -ENOENT;
    int node = startNode(dirFd, path);
    if (node < 0) return node;
    return walk(node, path, follow, 0, true);
}

size_t MemoryFileSystem::resume(int* node, std::string_view path) const {
    if (*node != mLastStart) mSteps.clear();
    const size_t common =
            std::mismatch(path.begin(), path.end(), mLastPath.begin(), mLastPath.end()).first -
            path.begin();
    // A step serves when `path` shares the components up to it and goes on past it.
    while (!mSteps.empty()) {
        // Say the last path was "/log/a/x", with steps ending at 4 and 6. For "/log/b/y" the first
        // 5 bytes agree, so the step at 6 goes and the walk resumes at 4. For "/log/ab/y" 6 bytes
        // agree, but a "b" follows instead of a slash, so "a" is not taken for "ab".
        const size_t end = mSteps.back().end;
        // The last component is left to walk even when slashes follow it: a step holds where a
        // link led, and only walk knows whether to follow that one.
        if (end <= common && end < path.size() && path[end] == '/' &&
            path.find_first_not_of('/', end) != std::string_view::npos) {
            break;
        }
        mSteps.pop_back();
    }
    mLastStart = *node;
    mLastPath.assign(path);
    if (mSteps.empty()) return 0;
    *node = mSteps.back().node;
    return mSteps.back().end;
}

void MemoryFileSystem::forgetSteps() {
    mLastStart = -1;
    mSteps.clear();
}

int MemoryFileSystem::walk(int node, std::string_view path, bool follow, int depth,
                           bool remember) const {
    const std::vector<Node>& nodes = mNodes;
    size_t at = remember ? resume(&node, path) : 0;
    for (std::string_view part = nextComponent(path, &at); !part.empty();) {
        if (nodes[node].type != S_IFDIR) return -ENOTDIR;
        const size_t end = at;
        // Read one component ahead, because both following a link and keeping a step depend on
        // whether `part` is the last one.
        const std::string_view next = nextComponent(path, &at);
        if (part.size() > NAME_MAX) return -ENAMETOOLONG;
        if (part == "..") {
            node = nodes[node].parent;
        } else if (part != ".") {
            int child = childOf(node, part);
            if (child < 0) return -ENOENT;
            if (nodes[child].type == S_IFLNK && (!next.empty() || follow)) {
                // `depth` counts nested links: a link to itself recurses from 0 until the walk at
                // depth 40 answers -ELOOP.
                if (depth >= kMaxLinkDepth) return -ELOOP;
                // A relative target starts from the folder that holds the link.
                const std::string& target = nodes[child].data;
                // Walked without `remember`: the steps and mLastPath belong to the outer path, and
                // offsets into the target would mix with its own.
                child = walk(target[0] == '/' ? 0 : node, target, true, depth + 1);
                if (child < 0) return child;
            }
            node = child;
        }
        if (remember && !next.empty() && nodes[node].type == S_IFDIR) {
            mSteps.push_back({end, node});
        }
        part = next;
    }
    // A trailing slash asks for a folder.
    if (!path.empty() && path.back() == '/' && nodes[node].type != S_IFDIR) return -ENOTDIR;
    return node;
}

// Splits off the last component without looking it up, so unlinkAt removes a link and not its
// target. From "/log/a/x/" it leaves "x" in `last` and walks "/log/a"; from "/x" the path left is
// empty and walk answers the start folder.
int MemoryFileSystem::resolveParent(int dirFd, const char* path, std::string* last) const {
    const std::vector<Node>& nodes = mNodes;
    std::string_view text(path);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    const size_t slash = text.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (name.empty()) return -ENOENT;
    if (name.size() > NAME_MAX) return -ENAMETOOLONG;
    last->assign(name);
    int node = startNode(dirFd, path);
    if (node < 0) return node;
    if (slash != std::string_view::npos) node = walk(node, text.substr(0, slash), true, 0, true);
    if (node >= 0 && nodes[node].type != S_IFDIR) return -ENOTDIR;
    return node;
}

int MemoryFileSystem::make(const std::string& path, mode_t type) {
    // One walk from "/", making each missing parent a folder on the way.
    int node = 0;
    size_t at = 0;
    std::string_view part = nextComponent(path, &at);
    if (part.empty()) return -EEXIST;
    for (std::string_view next = nextComponent(path, &at); !next.empty();
         part = next, next = nextComponent(path, &at)) {
        int child = walk(node, part, true, 0);
        // -ENOENT also comes from a link whose target is missing; childOf tells the two apart, so
        // that no second entry gets the link's name.
        if (child == -ENOENT && childOf(node, part) < 0) child = addChild(node, part, S_IFDIR);
        if (child < 0) return child;
        if (mNodes[child].type != S_IFDIR) return -ENOTDIR;
        node = child;
    }
    // The last name is not walked, so its checks stand here. A link of that name counts as
    // existing, whatever it leads to. Parents made on the way stay when this fails.
    if (part.size() > NAME_MAX) return -ENAMETOOLONG;
    if (part == "." || part == ".." || childOf(node, part) >= 0) return -EEXIST;
    return addChild(node, part, type);
}

int MemoryFileSystem::addChild(int folder, std::string_view name, mode_t type) {
    forgetSteps();
    Node node;
    node.type = type;
    node.dev = mNodes[folder].dev;
    node.parent = folder;
    node.name.assign(name);
    // Growing mNodes may move its nodes, so references taken before this may dangle; the folder is
    // therefore looked up again by index below.
    mNodes.push_back(std::move(node));
    const int id = static_cast<int>(mNodes.size() - 1);
    mNodes[folder].children.push_back(id);
    return id;
}

int MemoryFileSystem::addFolder(const std::string& path) {
    int rc = make(path, S_IFDIR);
    return rc < 0 ? rc : 0;
}

int MemoryFileSystem::addFile(const std::string& path, int64_t bytes) {
    int node = make(path, S_IFREG);
    if (node < 0) return node;
    // `data` stays empty and read supplies the zeros, so a huge file takes no room.
    mNodes[node].size = bytes;
    return 0;
}

int MemoryFileSystem::writeFile(const std::string& path, const std::string& contents) {
    // A rewrite keeps the node, and with it the inode number and the descriptors open on it. A
    // link at `path` is not followed and gives -EEXIST; when the lookup fails, make either creates
    // the file or answers why it cannot.
    int node = resolve(AT_FDCWD, path.c_str(), false);
    if (node >= 0 && mNodes[node].type != S_IFREG) return -EEXIST;
    if (node < 0) node = make(path, S_IFREG);
    if (node < 0) return node;
    mNodes[node].data = contents;
    mNodes[node].size = static_cast<int64_t>(contents.size());
    return 0;
}

int MemoryFileSystem::addLink(const std::string& path, const std::string& target) {
    if (target.empty()) return -ENOENT;
    int node = make(path, S_IFLNK);
    if (node < 0) return node;
    mNodes[node].data = target;
    mNodes[node].size = static_cast<int64_t>(target.size());
    return 0;
}

int MemoryFileSystem::mountAt(const std::string& path, bool sameDevice, bool reportsMountRoot) {
    int node = resolve(AT_FDCWD, path.c_str(), false);
    if (node < 0) return node;
    if (node == 0 || mNodes[node].type != S_IFDIR) return -ENOTDIR;
    // Children take their folder's device when made, so a folder that already had some would keep
    // them on the old one.
    if (!mNodes[node].children.empty()) return -ENOTEMPTY;
    if (!sameDevice) mNodes[node].dev = mNextDevice++;
    // Set for either kind of mount, reported or not, so that removing it as a folder gives -EBUSY
    // in each case.
    mNodes[node].mountRoot = true;
    mNodes[node].reportsMountRoot = reportsMountRoot;
    return 0;
}

bool MemoryFileSystem::exists(const std::string& path) const {
    return resolve(AT_FDCWD, path.c_str(), false) >= 0;
}

void MemoryFileSystem::addTree(int node, const std::string& prefix,
                               std::vector<std::string>* out) const {
    for (const int child : mNodes[node].children) {
        out->push_back(prefix + mNodes[child].name);
        // Links are listed but not entered, so a link back up cannot make this run forever. The
        // prefix is a string of its own, as deeper calls may move the elements of `out`.
        if (mNodes[child].type == S_IFDIR) addTree(child, out->back() + "/", out);
    }
}

std::vector<std::string> MemoryFileSystem::listTree(const std::string& path) const {
    std::vector<std::string> out;
    int node = resolve(AT_FDCWD, path.c_str(), true);
    if (node >= 0 && mNodes[node].type == S_IFDIR) addTree(node, "", &out);
    std::sort(out.begin(), out.end());
    return out;
}

void MemoryFileSystem::printTree(int node, std::string* out) const {
    // Sorted in a copy, since the stored order is the order made, which listings depend on.
    std::vector<int> children = mNodes[node].children;
    std::sort(children.begin(), children.end(),
              [this](int a, int b) { return mNodes[a].name < mNodes[b].name; });
    for (const int child : children) {
        const Node& n = mNodes[child];
        const std::string& name = n.name;
        char line[64];
        // The length of the contents goes before them, so line breaks or braces inside cannot pass
        // for the tree's own.
        snprintf(line, sizeof(line), " %o %lld %zu:", static_cast<unsigned>(n.type),
                 static_cast<long long>(n.size), n.data.size());
        out->append(name).append(line).append(n.data).push_back('\n');
        if (n.type == S_IFDIR) {
            out->append("{\n");
            printTree(child, out);
            out->append("}\n");
        }
    }
}

std::string MemoryFileSystem::fingerprint(const std::string& path) const {
    std::string out;
    int node = resolve(AT_FDCWD, path.c_str(), true);
    if (node < 0) return "missing";
    if (mNodes[node].type == S_IFDIR) printTree(node, &out);
    return out;
}

void MemoryFileSystem::fill(int node, struct stat* st) const {
    const std::vector<Node>& nodes = mNodes;
    const Node& n = nodes[node];
    *st = {};
    st->st_dev = n.dev;
    // Numbers start at 1 and are not used again after a removal, because the removed node keeps
    // its index.
    st->st_ino = static_cast<ino_t>(node) + 1;
    st->st_mode = n.type | (n.type == S_IFDIR ? 0755 : n.type == S_IFLNK ? 0777 : 0644);
    st->st_nlink = n.type == S_IFDIR ? 2 : 1;
    st->st_size = n.type == S_IFDIR ? kFolderSize : n.size;
    st->st_blksize = 4096;
}

int MemoryFileSystem::statNode(int dirFd, const char* path, int flags) const {
    if (path[0] == '\0') {
        if ((flags & AT_EMPTY_PATH) == 0) return -ENOENT;
        if (dirFd == AT_FDCWD) return 0;
        const OpenFile* file = openFile(dirFd);
        return file == nullptr ? -EBADF : file->node;
    }
    return resolve(dirFd, path, (flags & AT_SYMLINK_NOFOLLOW) == 0);
}

int MemoryFileSystem::openAt(int dirFd, const char* path, int flags) {
    const std::vector<Node>& nodes = mNodes;
    ++mCalls;
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) return -EROFS;
    int node = resolve(dirFd, path, (flags & O_NOFOLLOW) == 0);
    if (node < 0) return node;
    if (nodes[node].type == S_IFLNK) return -ELOOP;
    if ((flags & O_DIRECTORY) != 0 && nodes[node].type != S_IFDIR) return -ENOTDIR;
    int fd = ::fcntl(placeholder(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -errno;
    if (static_cast<size_t>(fd) >= mOpen.size()) mOpen.resize(static_cast<size_t>(fd) + 1);
    // The offset is kept here, since duplicates of one descriptor share a single offset in the
    // kernel.
    mOpen[static_cast<size_t>(fd)] = {node, 0};
    return fd;
}

int MemoryFileSystem::statAt(int dirFd, const char* path, struct stat* st, int flags) {
    ++mCalls;
    int node = statNode(dirFd, path, flags);
    if (node < 0) return node;
    fill(node, st);
    return 0;
}

// Works as statAt and writes `mountRoot` only on success. The answer is true only when the node
// holds both marks, so a mount whose bit goes unreported gives false.
int MemoryFileSystem::statMountAt(int dirFd, const char* path, struct stat* st, bool* mountRoot,
                                  int flags) {
    const std::vector<Node>& nodes = mNodes;
    ++mCalls;
    int node = statNode(dirFd, path, flags);
    if (node < 0) return node;
    fill(node, st);
    *mountRoot = nodes[node].mountRoot && nodes[node].reportsMountRoot;
    return 0;
}

int MemoryFileSystem::unlinkAt(int dirFd, const char* name, int flags) {
    std::vector<Node>& nodes = mNodes;
    ++mCalls;
    std::string last;
    int parent = resolveParent(dirFd, name, &last);
    if (parent < 0) return parent;
    if (last == "." || last == "..") return (flags & AT_REMOVEDIR) != 0 ? -EINVAL : -EISDIR;
    auto& children = nodes[parent].children;
    auto it = std::find_if(children.begin(), children.end(),
                           [&](int child) { return sameName(nodes[child].name, last); });
    if (it == children.end()) return -ENOENT;
    const Node& node = nodes[*it];
    if ((flags & AT_REMOVEDIR) != 0) {
        if (node.type != S_IFDIR) return -ENOTDIR;
        // Tested before the contents, so a mount root gives -EBUSY whether empty or not.
        if (node.mountRoot) return -EBUSY;
        if (!node.children.empty()) return -ENOTEMPTY;
    } else if (node.type == S_IFDIR) {
        return -EISDIR;
    }
    // A folder or link gone may be on the way to the folder last led to.
    if (node.type != S_IFREG) forgetSteps();
    // Only the parent's list loses the index. The node stays, so a descriptor already open on it
    // still reads it, as after unlink(2).
    children.erase(it);
    return 0;
}

int MemoryFileSystem::openDirectory(unique_fd dir, std::unique_ptr<DirectoryStream>* stream) {
    const std::vector<Node>& nodes = mNodes;
    ++mCalls;
    const OpenFile* file = openFile(dir.get());
    if (file == nullptr) return -EBADF;
    const Node& folder = nodes[file->node];
    if (folder.type != S_IFDIR) return -ENOTDIR;
    *stream = std::make_unique<DirectoryListing>(std::move(dir), *this, folder);
    return 0;
}

int MemoryFileSystem::lock(int fd, int /*operation*/) {
    ++mCalls;
    return openFile(fd) == nullptr ? -EBADF : 0;
}

ssize_t MemoryFileSystem::read(int fd, void* buffer, size_t count) {
    const std::vector<Node>& nodes = mNodes;
    ++mCalls;
    OpenFile* found = openFile(fd);
    if (found == nullptr) return -EBADF;
    OpenFile& file = *found;
    const Node& node = nodes[file.node];
    if (node.type == S_IFDIR) return -EISDIR;
    if (file.offset >= node.size) return 0;
    // A file added with 10 bytes and read 8 at a time gives 8 zeros, then 2, then the 0 above for
    // its end.
    const size_t n = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(count), node.size - file.offset));
    char* out = static_cast<char*>(buffer);
    const size_t at = static_cast<size_t>(file.offset);
    const size_t held = at < node.data.size() ? std::min(n, node.data.size() - at) : 0;
    memcpy(out, node.data.data() + at, held);
    memset(out + held, 0, n - held);
    file.offset += static_cast<int64_t>(n);
    return static_cast<ssize_t>(n);
}

}  // namespace bandrec::test
