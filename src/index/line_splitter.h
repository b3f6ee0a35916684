// Splitting of index files into CR-separated lines, fed in chunks of any size.
#ifndef BANDREC_INDEX_LINE_SPLITTER_H
#define BANDREC_INDEX_LINE_SPLITTER_H

#include <stddef.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "fs/units.h"

namespace bandrec {

// The longest line an index file may hold: a path that fits a 256-byte buffer.
inline constexpr size_t kMaxLineLength = kMaxPathLength;

// One line of an index file: a maximal run of bytes other than CR, never empty.
struct LineToken {
    std::string text;  // the line's bytes; empty when the line is invalid
    bool complete;     // a CR followed the line; false only for the file's last line
    bool valid;        // at most kMaxLineLength bytes and no NUL byte

    bool operator==(const LineToken& other) const {
        return text == other.text && complete == other.complete && valid == other.valid;
    }
};

// A line as LineToken describes it, its bytes seen in place: valid only during the call that
// hands it over.
struct LineView {
    std::string_view text;
    bool complete;
    bool valid;
};

// Splits a byte stream at CR bytes. The tokens do not depend on where the chunks end, and the
// splitter never holds more than kMaxLineLength bytes of a line: the rest of an overlong line
// is only counted.
class LineSplitter {
  public:
    LineSplitter() { mPending.reserve(kMaxLineLength); }

    // Appends to `tokens` every line that a CR in `chunk` completes.
    void feed(std::string_view chunk, std::vector<LineToken>* tokens);
    // Ends the stream: appends its last line when no CR followed it.
    void finish(std::vector<LineToken>* tokens);

    // As feed() and finish(), handing each line to `onLine` as a LineView. A line that lies
    // whole inside one chunk is never copied.
    template <typename OnLine>
    void feedLines(std::string_view chunk, OnLine&& onLine);
    template <typename OnLine>
    void finishLines(OnLine&& onLine) {
        emit(false, onLine);
    }

  private:
    template <typename OnLine>
    void emit(bool complete, OnLine& onLine);

    std::string mPending;       // the open line's bytes, at most kMaxLineLength of them
    size_t mPendingLength = 0;  // the open line's full length, beyond what mPending keeps
    bool mPendingNul = false;   // the open line holds a NUL byte
};

// All the lines of `bytes`, as a splitter fed it in one chunk gives them.
std::vector<LineToken> splitLines(std::string_view bytes);

template <typename OnLine>
void LineSplitter::feedLines(std::string_view chunk, OnLine&& onLine) {
    // One search of the whole chunk spares one per line: NUL bytes are rare.
    const bool chunkHasNul = memchr(chunk.data(), '\0', chunk.size()) != nullptr;
    while (!chunk.empty()) {
        const void* cr = memchr(chunk.data(), '\r', chunk.size());
        size_t runLength =
                cr == nullptr ? chunk.size()
                              : static_cast<size_t>(static_cast<const char*>(cr) - chunk.data());
        std::string_view run = chunk.substr(0, runLength);
        const bool runHasNul = chunkHasNul && memchr(run.data(), '\0', run.size()) != nullptr;
        if (cr != nullptr && mPendingLength == 0) {
            // Begun and ended in this chunk: handed over where it lies.
            if (runLength > 0) {
                const bool valid = runLength <= kMaxLineLength && !runHasNul;
                onLine(LineView{valid ? run : std::string_view(), true, valid});
            }
            chunk.remove_prefix(runLength + 1);
            continue;
        }
        if (runHasNul) mPendingNul = true;
        if (mPendingLength < kMaxLineLength) {
            mPending.append(run.substr(0, kMaxLineLength - mPendingLength));
        }
        mPendingLength += runLength;
        if (cr == nullptr) return;
        emit(true, onLine);
        chunk.remove_prefix(runLength + 1);
    }
}

template <typename OnLine>
void LineSplitter::emit(bool complete, OnLine& onLine) {
    // A run of CRs, or a CR at either end, leaves nothing open: there is no empty line.
    if (mPendingLength > 0) {
        const bool valid = mPendingLength <= kMaxLineLength && !mPendingNul;
        onLine(LineView{valid ? std::string_view(mPending) : std::string_view(), complete, valid});
    }
    mPending.clear();
    mPendingLength = 0;
    mPendingNul = false;
}

}  // namespace bandrec

#endif  // BANDREC_INDEX_LINE_SPLITTER_H
