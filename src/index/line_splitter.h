// Splitting of index files into CR-separated lines, fed in chunks of any size.
#ifndef BANDREC_INDEX_LINE_SPLITTER_H
#define BANDREC_INDEX_LINE_SPLITTER_H

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

namespace bandrec {

// The longest line an index file may hold: a path that fits a 256-byte buffer.
inline constexpr size_t kMaxLineLength = 255;

// One line of an index file: a maximal run of bytes other than CR, never empty.
struct LineToken {
    std::string text;  // the line's bytes; empty when the line is invalid
    bool complete;     // a CR followed the line; false only for the file's last line
    bool valid;        // at most kMaxLineLength bytes and no NUL byte

    bool operator==(const LineToken& other) const {
        return text == other.text && complete == other.complete && valid == other.valid;
    }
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

  private:
    void emit(bool complete, std::vector<LineToken>* tokens);

    std::string mPending;       // the open line's bytes, at most kMaxLineLength of them
    size_t mPendingLength = 0;  // the open line's full length, beyond what mPending keeps
    bool mPendingNul = false;   // the open line holds a NUL byte
};

// All the lines of `bytes`, as a splitter fed it in one chunk gives them.
std::vector<LineToken> splitLines(std::string_view bytes);

}  // namespace bandrec

#endif  // BANDREC_INDEX_LINE_SPLITTER_H
