#include "index/line_splitter.h"

#include <string.h>

namespace bandrec {

void LineSplitter::feed(std::string_view chunk, std::vector<LineToken>* tokens) {
    while (!chunk.empty()) {
        const void* cr = memchr(chunk.data(), '\r', chunk.size());
        size_t runLength =
                cr == nullptr ? chunk.size()
                              : static_cast<size_t>(static_cast<const char*>(cr) - chunk.data());
        std::string_view run = chunk.substr(0, runLength);
        if (!mPendingNul && memchr(run.data(), '\0', run.size()) != nullptr) mPendingNul = true;
        if (mPendingLength < kMaxLineLength) {
            mPending.append(run.substr(0, kMaxLineLength - mPendingLength));
        }
        mPendingLength += runLength;
        if (cr == nullptr) return;
        emit(true, tokens);
        chunk.remove_prefix(runLength + 1);
    }
}

void LineSplitter::finish(std::vector<LineToken>* tokens) {
    emit(false, tokens);
}

void LineSplitter::emit(bool complete, std::vector<LineToken>* tokens) {
    // A run of CRs, or a CR at either end, leaves nothing open: there is no empty line.
    if (mPendingLength > 0) {
        bool valid = mPendingLength <= kMaxLineLength && !mPendingNul;
        tokens->push_back({valid ? mPending : std::string(), complete, valid});
    }
    mPending.clear();
    mPendingLength = 0;
    mPendingNul = false;
}

std::vector<LineToken> splitLines(std::string_view bytes) {
    std::vector<LineToken> tokens;
    LineSplitter splitter;
    splitter.feed(bytes, &tokens);
    splitter.finish(&tokens);
    return tokens;
}

}  // namespace bandrec
