// The recycler's lists of paths: folder lists and the per-folder trace-file lists.
#ifndef BANDREC_FS_PATH_LIST_H
#define BANDREC_FS_PATH_LIST_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
    friend class PathTexts;
    ListedPath(const char* data, size_t size) : mData(data), mSize(size) {}

    const char* mData = "";
    size_t mSize = 0;
};

std::ostream& operator<<(std::ostream& out, const ListedPath& path);

// The texts of a path list, one after the other in chunks that never move, each named by a
// four-byte offset: a chunk's number times kChunkBytes plus where the text starts in it. A text
// is kept as its length (one byte, or five for 255 characters and more), its bytes and a NUL, so
// a text of an index line costs the line's bytes and one more.
class PathTexts {
  public:
    PathTexts() = default;
    PathTexts(PathTexts&& other) noexcept { *this = std::move(other); }
    PathTexts& operator=(PathTexts&& other) noexcept;

    // Copies `text` in and names it. Throws std::length_error when the offsets run out (4 GiB).
    uint32_t store(std::string_view text);
    ListedPath at(uint32_t offset) const;
    // Forgets every text, keeping the chunks for the next fill.
    void clear() {
        mChunk = 0;
        mUsed = 0;
    }

  private:
    struct Chunk {
        std::unique_ptr<char[]> bytes;  // null for a number that a longer chunk before it takes
        size_t capacity;
    };

    std::vector<Chunk> mChunks;  // by number
    size_t mChunk = 0;           // the chunk being filled, when mChunks is not empty
    size_t mUsed = 0;            // bytes of it taken
};

// An ordered list of paths: appended at the end, walked front to back, erased by exact text.
// An entry is a four-byte offset into the texts, which live in a few large chunks rather than in
// a heap string each: filling a list with a long index costs a copy of its bytes, one byte and
// an offset per entry. A list may instead name the texts of another list (pushShared), four
// bytes per entry. A list keeps its chunks when cleared, for the next fill.
class PathList {
  public:
    class const_iterator;
    using value_type = ListedPath;
    using size_type = size_t;
    using reference = ListedPath;
    using const_reference = ListedPath;
    using iterator = const_iterator;

    PathList() = default;
    PathList(std::initializer_list<std::string_view> paths);
    PathList(const PathList& other);
    PathList(PathList&& other) noexcept;
    PathList& operator=(const PathList& other);
    PathList& operator=(PathList&& other) noexcept;
    ~PathList() = default;

    size_t size() const { return mOffsets.size(); }
    bool empty() const { return mOffsets.empty(); }
    ListedPath operator[](size_t i) const { return texts().at(mOffsets[i]); }
    ListedPath at(size_t i) const { return texts().at(mOffsets.at(i)); }
    ListedPath front() const { return (*this)[0]; }
    ListedPath back() const { return (*this)[size() - 1]; }
    const_iterator begin() const;
    const_iterator end() const;

    void push_back(std::string_view path);
    // Appends entry `i` of `from` without copying its text, which `from` keeps: the entry is
    // valid as long as `from` is neither cleared, assigned, moved nor destroyed. A list that holds
    // texts of its own, or of a third list, copies the text instead.
    void pushShared(const PathList& from, size_t i);
    void reserve(size_t count) { mOffsets.reserve(count); }
    void emplace_back(std::string_view path) { push_back(path); }
    const_iterator insert(const_iterator at, std::string_view path);
    const_iterator erase(const_iterator at);
    const_iterator erase(const_iterator first, const_iterator last);
    // Erases every path equal to `path`, keeping the order of the rest.
    void eraseEqual(std::string_view path) {
        eraseIf([path](const ListedPath& p) { return p == path; });
    }
    // Erases every path for which `erase(path)` is true, keeping the order of the rest.
    template <typename Erase>
    void eraseIf(Erase erase) {
        const PathTexts& t = texts();
        mOffsets.erase(std::remove_if(mOffsets.begin(), mOffsets.end(),
                                      [&](uint32_t offset) { return erase(t.at(offset)); }),
                       mOffsets.end());
    }
    // Erases the paths whose position is marked in `erased` (as long as the list), keeping the
    // order of the rest.
    void eraseMarked(const std::vector<bool>& erased);
    // Sorts by unsigned bytes, a prefix first, as std::string compares; equal paths keep their
    // order.
    void stableSort();
    // Every position of the list, ordered by its text as stableSort orders the list (equal texts
    // by position): four bytes per entry.
    std::vector<uint32_t> positionsByText() const;
    // The positions in `byText` (as positionsByText gave it) whose entry is `text`.
    using PositionRange =
            std::pair<std::vector<uint32_t>::const_iterator, std::vector<uint32_t>::const_iterator>;
    PositionRange positionsOf(const std::vector<uint32_t>& byText, std::string_view text) const;
    void clear();

    friend bool operator==(const PathList& a, const PathList& b);
    friend bool operator!=(const PathList& a, const PathList& b) { return !(a == b); }

  private:
    // The list whose texts this one names: itself, or the list it shares them with.
    const PathList& owner() const { return mShared != nullptr ? *mShared : *this; }
    const PathTexts& texts() const { return owner().mTexts; }
    // Copies the texts of a list that shares another's into its own.
    void ownTexts();
    // Appends copies of the paths of `other`.
    void storeAll(const PathList& other);

    std::vector<uint32_t> mOffsets;     // each entry's text in texts()
    PathTexts mTexts;                   // the texts, unless mShared names them
    const PathList* mShared = nullptr;  // the list whose texts mOffsets name, if not this one
};

// Walks a list by position; an entry is handed out as a ListedPath, by value.
class PathList::const_iterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = ListedPath;
    using difference_type = ptrdiff_t;
    using reference = ListedPath;
    struct pointer {
        ListedPath path;
        const ListedPath* operator->() const { return &path; }
    };

    const_iterator() = default;
    ListedPath operator*() const { return (*mList)[mAt]; }
    pointer operator->() const { return pointer{**this}; }
    ListedPath operator[](difference_type n) const { return *(*this + n); }

    const_iterator& operator++() { return *this += 1; }
    const_iterator operator++(int) {
        const_iterator was = *this;
        ++*this;
        return was;
    }
    const_iterator& operator--() { return *this -= 1; }
    const_iterator operator--(int) {
        const_iterator was = *this;
        --*this;
        return was;
    }
    const_iterator& operator+=(difference_type n) {
        mAt = static_cast<size_t>(static_cast<difference_type>(mAt) + n);
        return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
        return static_cast<difference_type>(a.mAt) - static_cast<difference_type>(b.mAt);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
        return a.mAt == b.mAt;
    }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) {
        return a.mAt != b.mAt;
    }
    friend bool operator<(const const_iterator& a, const const_iterator& b) {
        return a.mAt < b.mAt;
    }
    friend bool operator>(const const_iterator& a, const const_iterator& b) { return b < a; }
    friend bool operator<=(const const_iterator& a, const const_iterator& b) { return !(b < a); }
    friend bool operator>=(const const_iterator& a, const const_iterator& b) { return !(a < b); }

  private:
    friend class PathList;
    const_iterator(const PathList* list, size_t at) : mList(list), mAt(at) {}

    const PathList* mList = nullptr;
    size_t mAt = 0;
};

inline PathList::const_iterator PathList::begin() const {
    return const_iterator(this, 0);
}
inline PathList::const_iterator PathList::end() const {
    return const_iterator(this, size());
}

}  // namespace bandrec

#endif  // BANDREC_FS_PATH_LIST_H
