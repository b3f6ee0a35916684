#include "fs/path_list.h"

#include <string.h>

#include <numeric>
#include <ostream>
#include <stdexcept>

namespace bandrec {
namespace {

// Chunks start small, so that a list of a few folders costs little, and grow to kChunkBytes; a
// longer text gets a chunk of its own, which takes the numbers of as many chunks as it spans.
constexpr size_t kChunkShift = 16;
constexpr size_t kChunkBytes = size_t{1} << kChunkShift;
constexpr size_t kFirstChunkBytes = 512;
constexpr size_t kMaxChunks = size_t{1} << (32 - kChunkShift);
// A length of this or more is kept in four bytes after this marker byte.
constexpr size_t kLongText = 0xff;

size_t headerBytes(size_t size) {
    return size < kLongText ? 1 : 1 + sizeof(uint32_t);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ListedPath& path) {
    return out << path.view();
}

PathTexts& PathTexts::operator=(PathTexts&& other) noexcept {
    mChunks = std::move(other.mChunks);
    mChunk = other.mChunk;
    mUsed = other.mUsed;
    other.mChunks.clear();
    other.clear();
    return *this;
}

uint32_t PathTexts::store(std::string_view text) {
    if (text.size() > UINT32_MAX) throw std::length_error("path list: text too long");
    const size_t header = headerBytes(text.size());
    const size_t need = header + text.size() + 1;
    // A text starts where its offset can name it: in the first kChunkBytes of its chunk.
    if (mChunks.empty() || mUsed >= kChunkBytes || mChunks[mChunk].capacity - mUsed < need) {
        // The next kept chunk that has room, else a new one at the end.
        size_t next = mChunks.empty() ? 0 : mChunk + 1;
        while (next < mChunks.size() && mChunks[next].capacity < need) ++next;
        if (next == mChunks.size()) {
            size_t capacity = next < kChunkShift ? std::min(kFirstChunkBytes << next, kChunkBytes)
                                                 : kChunkBytes;
            capacity = std::max(capacity, need);
            const size_t spans = (capacity + kChunkBytes - 1) / kChunkBytes;
            if (next + spans > kMaxChunks) throw std::length_error("path list: texts too long");
            mChunks.reserve(next + spans);
            mChunks.push_back(Chunk{std::unique_ptr<char[]>(new char[capacity]), capacity});
            for (size_t i = 1; i < spans; ++i) mChunks.push_back(Chunk{nullptr, 0});
        }
        mChunk = next;
        mUsed = 0;
    }
    char* at = mChunks[mChunk].bytes.get() + mUsed;
    if (header == 1) {
        at[0] = static_cast<char>(text.size());
    } else {
        const uint32_t size = static_cast<uint32_t>(text.size());
        at[0] = static_cast<char>(kLongText);
        memcpy(at + 1, &size, sizeof(size));
    }
    if (!text.empty()) memcpy(at + header, text.data(), text.size());
    at[header + text.size()] = '\0';
    const uint32_t offset = static_cast<uint32_t>((mChunk << kChunkShift) + mUsed);
    mUsed += need;
    return offset;
}

ListedPath PathTexts::at(uint32_t offset) const {
    const char* at = mChunks[offset >> kChunkShift].bytes.get() + (offset & (kChunkBytes - 1));
    size_t size = static_cast<unsigned char>(at[0]);
    if (size < kLongText) return ListedPath(at + 1, size);
    uint32_t longSize;
    memcpy(&longSize, at + 1, sizeof(longSize));
    return ListedPath(at + 1 + sizeof(longSize), longSize);
}

PathList::PathList(std::initializer_list<std::string_view> paths) {
    mOffsets.reserve(paths.size());
    for (std::string_view path : paths) push_back(path);
}

PathList::PathList(const PathList& other) {
    storeAll(other);
}

PathList::PathList(PathList&& other) noexcept {
    *this = std::move(other);
}

PathList& PathList::operator=(const PathList& other) {
    if (this != &other) {
        clear();
        storeAll(other);
    }
    return *this;
}

PathList& PathList::operator=(PathList&& other) noexcept {
    if (this != &other) {
        mOffsets = std::move(other.mOffsets);
        mTexts = std::move(other.mTexts);
        mShared = other.mShared;
        other.mOffsets.clear();
        other.mShared = nullptr;
    }
    return *this;
}

void PathList::push_back(std::string_view path) {
    ownTexts();
    mOffsets.push_back(mTexts.store(path));
}

void PathList::pushShared(const PathList& from, size_t i) {
    const PathList& texts = from.owner();
    // An empty list takes up the texts it is first given.
    if (mOffsets.empty()) mShared = &texts == this ? nullptr : &texts;
    if (&owner() == &texts) {
        mOffsets.push_back(from.mOffsets[i]);
    } else {
        push_back(from[i].view());
    }
}

PathList::const_iterator PathList::insert(const_iterator at, std::string_view path) {
    ownTexts();
    // Stored first: `path` may be a path of this list, whose text never moves.
    const uint32_t stored = mTexts.store(path);
    mOffsets.insert(mOffsets.begin() + static_cast<ptrdiff_t>(at.mAt), stored);
    return const_iterator(this, at.mAt);
}

PathList::const_iterator PathList::erase(const_iterator at) {
    return erase(at, at + 1);
}

PathList::const_iterator PathList::erase(const_iterator first, const_iterator last) {
    mOffsets.erase(mOffsets.begin() + static_cast<ptrdiff_t>(first.mAt),
                   mOffsets.begin() + static_cast<ptrdiff_t>(last.mAt));
    return const_iterator(this, first.mAt);
}

void PathList::eraseMarked(const std::vector<bool>& erased) {
    size_t kept = 0;
    for (size_t i = 0; i < mOffsets.size(); ++i) {
        if (!erased[i]) mOffsets[kept++] = mOffsets[i];
    }
    mOffsets.resize(kept);
}

void PathList::stableSort() {
    const PathTexts& t = texts();
    std::stable_sort(mOffsets.begin(), mOffsets.end(),
                     [&t](uint32_t a, uint32_t b) { return t.at(a).view() < t.at(b).view(); });
}

std::vector<uint32_t> PathList::positionsByText() const {
    std::vector<uint32_t> positions(size());
    std::iota(positions.begin(), positions.end(), uint32_t{0});
    const PathList& list = *this;
    // A sorted list, as the folder lists are once the passes begin, is its own order.
    if (std::is_sorted(begin(), end())) return positions;
    std::sort(positions.begin(), positions.end(), [&list](uint32_t a, uint32_t b) {
        const std::string_view textA = list[a].view();
        const std::string_view textB = list[b].view();
        return textA < textB || (textA == textB && a < b);
    });
    return positions;
}

PathList::PositionRange PathList::positionsOf(const std::vector<uint32_t>& byText,
                                              std::string_view text) const {
    struct ByText {
        const PathList& list;
        bool operator()(uint32_t a, std::string_view b) const { return list[a].view() < b; }
        bool operator()(std::string_view a, uint32_t b) const { return a < list[b].view(); }
    };
    return std::equal_range(byText.begin(), byText.end(), text, ByText{*this});
}

void PathList::clear() {
    mOffsets.clear();
    mTexts.clear();
    mShared = nullptr;
}

bool operator==(const PathList& a, const PathList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void PathList::ownTexts() {
    if (mShared == nullptr) return;
    const PathList& shared = *mShared;
    mShared = nullptr;
    mTexts.clear();
    for (uint32_t& offset : mOffsets) offset = mTexts.store(shared.mTexts.at(offset).view());
}

void PathList::storeAll(const PathList& other) {
    ownTexts();
    mOffsets.reserve(mOffsets.size() + other.size());
    for (size_t i = 0; i < other.size(); ++i) mOffsets.push_back(mTexts.store(other[i].view()));
}

}  // namespace bandrec
