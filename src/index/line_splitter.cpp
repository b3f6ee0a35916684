/*
 * Offers the callback-based splitter as calls that append owning tokens to a vector, by passing a
 * collector as the callback.
 */
#include "index/line_splitter.h"

namespace bandrec {
namespace {

// Collects the lines of the vector-based interface as owning tokens.
struct TokenCollector {
    std::vector<LineToken>* tokens;
    void operator()(const LineView& line) const {
        tokens->push_back({std::string(line.text), line.complete, line.valid});
    }
};

}  // namespace

void LineSplitter::feed(std::string_view chunk, std::vector<LineToken>* tokens) {
    feedLines(chunk, TokenCollector{tokens});
}

void LineSplitter::finish(std::vector<LineToken>* tokens) {
    finishLines(TokenCollector{tokens});
}

std::vector<LineToken> splitLines(std::string_view bytes) {
    std::vector<LineToken> tokens;
    LineSplitter splitter;
    splitter.feed(bytes, &tokens);
    // Needed for a last line without a CR: for "a\rb", feed() gives "a" and only this call gives
    // "b".
    splitter.finish(&tokens);
    return tokens;
}

}  // namespace bandrec
