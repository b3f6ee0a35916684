#include "driver/path_list.h"

#include <string.h>

#include <ostream>

namespace bandrec {
namespace {

// Blocks start small, so that a list of a few folders costs little, and grow to this size.
constexpr size_t kFirstBlockBytes = 512;
constexpr size_t kLargestBlockBytes = 64 * 1024;

}  // namespace

std::ostream& operator<<(std::ostream& out, const ListedPath& path) {
    return out << path.view();
}

PathList::PathList(std::initializer_list<std::string_view> paths) {
    mPaths.reserve(paths.size());
    for (std::string_view path : paths) push_back(path);
}

PathList::PathList(const PathList& other) {
    storeAll(other.mPaths);
}

PathList& PathList::operator=(const PathList& other) {
    if (this != &other) {
        clear();
        storeAll(other.mPaths);
    }
    return *this;
}

PathList::const_iterator PathList::insert(const_iterator at, std::string_view path) {
    // Stored first: `path` may be a path of this list, whose text never moves.
    ListedPath stored = store(path);
    return mPaths.insert(at, stored);
}

void PathList::eraseMarked(const std::vector<bool>& erased) {
    size_t kept = 0;
    for (size_t i = 0; i < mPaths.size(); ++i) {
        if (!erased[i]) mPaths[kept++] = mPaths[i];
    }
    mPaths.resize(kept);
}

void PathList::clear() {
    mPaths.clear();
    mBlock = 0;
    mUsed = 0;
}

ListedPath PathList::store(std::string_view path) {
    const size_t need = path.size() + 1;
    if (mBlocks.empty() || mBlocks[mBlock].capacity - mUsed < need) {
        // The next kept block that has room, else a new one at the end.
        size_t next = mBlocks.empty() ? 0 : mBlock + 1;
        while (next < mBlocks.size() && mBlocks[next].capacity < need) ++next;
        if (next == mBlocks.size()) {
            size_t capacity = mBlocks.empty()
                                      ? kFirstBlockBytes
                                      : std::min(mBlocks.back().capacity * 2, kLargestBlockBytes);
            capacity = std::max(capacity, need);
            mBlocks.push_back(Block{std::unique_ptr<char[]>(new char[capacity]), capacity});
        }
        mBlock = next;
        mUsed = 0;
    }
    char* text = mBlocks[mBlock].bytes.get() + mUsed;
    if (!path.empty()) memcpy(text, path.data(), path.size());
    text[path.size()] = '\0';
    mUsed += need;
    return ListedPath(text, path.size());
}

void PathList::storeAll(const std::vector<ListedPath>& paths) {
    mPaths.reserve(mPaths.size() + paths.size());
    for (const ListedPath& path : paths) mPaths.push_back(store(path.view()));
}

}  // namespace bandrec
