// The recycler's lists of paths: folder lists and the per-folder trace-file lists.
#ifndef BANDREC_DRIVER_PATH_LIST_H
#define BANDREC_DRIVER_PATH_LIST_H

#include <stddef.h>

#include <algorithm>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bandrec {

// One path of a PathList, seen where the list keeps its text. The text ends in a NUL and stays
// in place until the list is cleared, assigned or destroyed, whatever else the list does.
class ListedPath {
  public:
    ListedPath() = default;

    const char* c_str() const { return mData; }
    const char* data() const { return mData; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    std::string_view view() const { return std::string_view(mData, mSize); }
    size_t find(std::string_view text, size_t from = 0) const { return view().find(text, from); }

    operator std::string_view() const { return view(); }
    // A copy, wherever a std::string is wanted.
    operator std::string() const { return std::string(mData, mSize); }

    friend bool operator==(const ListedPath& a, const ListedPath& b) {
        return a.view() == b.view();
    }
    friend bool operator==(const ListedPath& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(std::string_view a, const ListedPath& b) { return a == b.view(); }
    friend bool operator!=(const ListedPath& a, const ListedPath& b) { return !(a == b); }
    friend bool operator!=(const ListedPath& a, std::string_view b) { return !(a == b); }
    friend bool operator!=(std::string_view a, const ListedPath& b) { return !(a == b); }
    friend bool operator<(const ListedPath& a, const ListedPath& b) { return a.view() < b.view(); }

  private:
    friend class PathList;
    ListedPath(const char* data, size_t size) : mData(data), mSize(size) {}

    const char* mData = "";
    size_t mSize = 0;
};

std::ostream& operator<<(std::ostream& out, const ListedPath& path);

// An ordered list of paths: appended at the end, walked front to back, erased by exact text.
// The texts live in a few large blocks the list owns rather than in a heap string each, so that
// filling a list with a long index costs a copy of its bytes, not an allocation per entry. A
// list keeps its blocks when cleared, for the next fill.
class PathList {
  public:
    using value_type = ListedPath;
    using size_type = size_t;
    using reference = const ListedPath&;
    using const_reference = const ListedPath&;
    using const_iterator = std::vector<ListedPath>::const_iterator;
    // Lets the standard algorithms reorder the list in place. A path stored through it must be
    // one of this list's own: another list's text goes with that list.
    using iterator = std::vector<ListedPath>::iterator;

    PathList() = default;
    PathList(std::initializer_list<std::string_view> paths);
    PathList(const PathList& other);
    PathList(PathList&& other) noexcept = default;
    PathList& operator=(const PathList& other);
    PathList& operator=(PathList&& other) noexcept = default;
    ~PathList() = default;

    size_t size() const { return mPaths.size(); }
    bool empty() const { return mPaths.empty(); }
    const ListedPath& operator[](size_t i) const { return mPaths[i]; }
    const ListedPath& at(size_t i) const { return mPaths.at(i); }
    const ListedPath& front() const { return mPaths.front(); }
    const ListedPath& back() const { return mPaths.back(); }
    const_iterator begin() const { return mPaths.begin(); }
    const_iterator end() const { return mPaths.end(); }
    iterator begin() { return mPaths.begin(); }
    iterator end() { return mPaths.end(); }

    void push_back(std::string_view path) { mPaths.push_back(store(path)); }
    // Appends a path of another list without copying its text, which that list keeps: the
    // entry is valid as long as that list is neither cleared, assigned nor destroyed.
    void pushShared(const ListedPath& path) { mPaths.push_back(path); }
    void reserve(size_t count) { mPaths.reserve(count); }
    void emplace_back(std::string_view path) { push_back(path); }
    const_iterator insert(const_iterator at, std::string_view path);
    const_iterator erase(const_iterator at) { return mPaths.erase(at); }
    const_iterator erase(const_iterator first, const_iterator last) {
        return mPaths.erase(first, last);
    }
    // Erases every path equal to `path`, keeping the order of the rest.
    void eraseEqual(std::string_view path) {
        eraseIf([path](const ListedPath& p) { return p == path; });
    }
    // Erases every path for which `erase(path)` is true, keeping the order of the rest.
    template <typename Erase>
    void eraseIf(Erase erase) {
        mPaths.erase(std::remove_if(mPaths.begin(), mPaths.end(), erase), mPaths.end());
    }
    // Erases the paths whose position is marked in `erased` (as long as the list), keeping the
    // order of the rest.
    void eraseMarked(const std::vector<bool>& erased);
    // Sorts by unsigned bytes, a prefix first, as std::string compares; equal paths keep their
    // order.
    void stableSort() { std::stable_sort(mPaths.begin(), mPaths.end()); }
    void clear();

    friend bool operator==(const PathList& a, const PathList& b) { return a.mPaths == b.mPaths; }
    friend bool operator!=(const PathList& a, const PathList& b) { return !(a == b); }

  private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t capacity;
    };

    // Copies `path` and a NUL into the blocks; the copy never moves afterwards.
    ListedPath store(std::string_view path);
    // Appends copies of `paths`.
    void storeAll(const std::vector<ListedPath>& paths);

    std::vector<ListedPath> mPaths;
    std::vector<Block> mBlocks;
    size_t mBlock = 0;  // the block being filled, when mBlocks is not empty
    size_t mUsed = 0;   // bytes of it taken
};

}  // namespace bandrec

#endif  // BANDREC_DRIVER_PATH_LIST_H
