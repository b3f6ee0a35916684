/*
 * Checks the splitter against a table of inputs with their expected tokens, and against itself on
 * random bytes. The table is fed whole, cut in two at every position, and in chunks of equal size,
 * and must give the same tokens each time. The random test compares chunked feeding with feeding
 * in one piece, so it relies on the table for what the right lines are.
 */
#include "index/line_splitter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace bandrec {

// Stands in the namespace of LineToken, outside the unnamed one, because GoogleTest finds it by
// argument-dependent lookup.
void PrintTo(const LineToken& token, std::ostream* out) {
    *out << (token.valid ? ::testing::PrintToString(token.text) : "<invalid>")
         << (token.complete ? " CR" : " open");
}

namespace {

using namespace std::string_literals;

LineToken ok(const std::string& text, bool complete = true) {
    return {text, complete, true};
}
// The text is empty since the splitter withholds the bytes of an invalid line.
LineToken bad(bool complete = true) {
    return {std::string(), complete, false};
}

// Feeds `bytes` in chunks of the sizes `sizes` gives, cycling through them.
std::vector<LineToken> splitInChunks(const std::string& bytes, const std::vector<size_t>& sizes) {
    std::vector<LineToken> tokens;
    LineSplitter splitter;
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
        // The last chunk shrinks to what is left: 5 bytes in chunks of 2 go in as 2, 2 and 1.
        // `sizes` must not be empty, and a list of zeros would never end the loop.
        size_t size = std::min(sizes[i % sizes.size()], bytes.size() - at);
        splitter.feed(std::string_view(bytes).substr(at, size), &tokens);
        at += size;
    }
    splitter.finish(&tokens);
    return tokens;
}

struct SplitCase {
    const char* name;
    std::string bytes;
    std::vector<LineToken> tokens;
};

const std::vector<SplitCase>& splitCases() {
    // Inputs holding a NUL need the `s` suffix: a plain literal would be cut at that byte when it
    // becomes a std::string.
    static const std::vector<SplitCase> kCases = {
            {"empty", "", {}},
            {"only CRs", "\r\r\r", {}},
            {"one line with CR", "a/x.tmp\r", {ok("a/x.tmp")}},
            {"one line without CR", "a/x.tmp", {ok("a/x.tmp", false)}},
            {"leading, doubled and trailing CRs", "\r\rab\r\r\rcd\r\r", {ok("ab"), ok("cd")}},
            {"LF is an ordinary byte", "ab\r\ncd\r\n", {ok("ab"), ok("\ncd"), ok("\n", false)}},
            {"longest valid line", std::string(255, 'a') + "\r", {ok(std::string(255, 'a'))}},
            {"one byte too long", std::string(256, 'a') + "\rb", {bad(), ok("b", false)}},
            {"far too long, unterminated", "a\r" + std::string(5000, 'z'), {ok("a"), bad(false)}},
            {"NUL inside", "a\0b\rc"s, {bad(), ok("c", false)}},
            {"NUL alone at the end", "a\r\0"s, {ok("a"), bad(false)}},
    };
    return kCases;
}

TEST(LineSplitter, SplitsAtCROnly) {
    for (const auto& c : splitCases()) {
        EXPECT_EQ(c.tokens, splitLines(c.bytes)) << c.name;
    }
}

// However the bytes arrive, the lines are the same: every single cut, and runs of small chunks.
TEST(LineSplitter, ChunkBoundariesNeverChangeTheLines) {
    for (const auto& c : splitCases()) {
        // Both ends are included, so an empty chunk is also fed before and after the whole input.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            std::vector<LineToken> tokens;
            LineSplitter splitter;
            splitter.feed(std::string_view(c.bytes).substr(0, cut), &tokens);
            splitter.feed(std::string_view(c.bytes).substr(cut), &tokens);
            splitter.finish(&tokens);
            EXPECT_EQ(c.tokens, tokens) << c.name << ", cut at " << cut;
        }
        // In chunks of 128, the line of 5000 bytes brings 126, then 128, then one more byte into
        // the pending text, which is then full at 255; the rest only adds to the length.
        for (size_t size : {1, 2, 3, 7, 128}) {
            EXPECT_EQ(c.tokens, splitInChunks(c.bytes, {size})) << c.name << ", chunks of " << size;
        }
    }
}

TEST(LineSplitter, RandomBytesInRandomChunks) {
    // A fixed seed gives the same inputs on every run, so a failing round can be repeated.
    std::mt19937 random(20240601);
    // CR is listed twice to come up in 2 of 7 draws, which keeps these lines short.
    const char kAlphabet[] = {'\r', '\r', 'a', 'b', '\n', '\0', '.'};
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        size_t length = random() % 2000;
        for (size_t i = 0; i < length; ++i) {
            // Long stretches without CR now and then, to cross the length limit.
            bytes += round % 4 == 0 ? 'x' : kAlphabet[random() % sizeof(kAlphabet)];
            if (round % 4 == 0 && random() % 300 == 0) bytes += '\r';
        }
        std::vector<size_t> sizes;
        // Adding 1 rules out a chunk size of 0; sizes run from 1 to 300, on both sides of the
        // longest valid line.
        for (int i = 0; i < 5; ++i) sizes.push_back(1 + random() % 300);
        EXPECT_EQ(splitLines(bytes), splitInChunks(bytes, sizes)) << "round " << round;
    }
}

TEST(LineSplitter, EndsWithNothingOpen) {
    std::vector<LineToken> tokens;
    LineSplitter splitter;
    splitter.feed("abc", &tokens);
    splitter.finish(&tokens);
    // finish() has reset the splitter, so these CRs neither end "abc" a second time nor make empty
    // lines, and "d" starts a fresh stream.
    splitter.feed("\r\rd", &tokens);
    splitter.finish(&tokens);
    EXPECT_EQ((std::vector<LineToken>{ok("abc", false), ok("d", false)}), tokens);
}

}  // namespace
}  // namespace bandrec
