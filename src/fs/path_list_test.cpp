#include "fs/path_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/path_lists.h"

namespace bandrec {
namespace {

using namespace std::string_literals;

// A path of about `length` characters, unlike that of any other `i`.
std::string numberedPath(size_t i, size_t length) {
    return "R/" + std::to_string(i) + "/" + std::string(length, static_cast<char>('a' + i % 26));
}

// A path handed out stays readable, NUL-terminated, through everything short of clear().
TEST(PathList, TextsStayInPlaceAsTheListGrowsAndErases) {
    PathList list;
    list.push_back("R/first");
    const ListedPath first = list[0];
    const char* firstText = first.c_str();
    std::vector<std::string> expected{"R/first"};
    for (size_t i = 0; i < 5000; ++i) {
        // Now and then a path longer than a block, so that blocks of every size are taken.
        const size_t length = i % 500 == 0 ? 70000 + i : 3 + (i * 37) % 300;
        std::string path = numberedPath(i, length);
        list.push_back(path);
        expected.push_back(path);
    }
    list.erase(list.begin() + 1, list.begin() + 100);
    expected.erase(expected.begin() + 1, expected.begin() + 100);
    list.eraseEqual(expected[200]);
    expected.erase(expected.begin() + 200);

    EXPECT_EQ(firstText, list[0].c_str());
    EXPECT_STREQ("R/first", first.c_str());
    ASSERT_EQ(expected.size(), list.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(expected[i], list[i]) << i;
        ASSERT_EQ('\0', list[i].c_str()[list[i].size()]) << i;
    }
}

// Copying from the list into itself, at the end and in the middle, copies the text.
TEST(PathList, TakesItsOwnPaths) {
    PathList list{"R/a", "R/b"};
    list.push_back(list[0]);
    list.insert(list.begin() + 1, list[1]);
    EXPECT_EQ((std::vector<std::string>{"R/a", "R/b", "R/b", "R/a"}), list);
}

// Texts compare by their bytes, NULs inside them included, and an empty text is a text.
TEST(PathList, ComparesWholeTexts) {
    PathList list{"R/A"s, "R/A\0B"s, ""s, "R/A"s};
    EXPECT_EQ(4u, list.size());
    EXPECT_EQ("R/A\0B"s, list[1]);
    EXPECT_NE(list[0], list[1]);
    EXPECT_TRUE(list[2].empty());
    EXPECT_STREQ("", list[2].c_str());
    list.eraseEqual("R/A");
    EXPECT_EQ((PathList{"R/A\0B"s, ""s}), list);
    EXPECT_NE((PathList{"R/A\0C"s, ""s}), list);
    EXPECT_NE((std::vector<std::string>{"R/A\0B"s}), list);
}

// A cleared list fills again from the blocks it kept; copies and moves keep every text.
TEST(PathList, ClearsCopiesAndMoves) {
    PathList list;
    for (int round = 0; round < 3; ++round) {
        list.clear();
        EXPECT_TRUE(list.empty());
        for (int i = 0; i < 2000; ++i) list.push_back("R/" + std::to_string(round * 10000 + i));
        ASSERT_EQ(2000u, list.size());
        EXPECT_EQ("R/" + std::to_string(round * 10000 + 1999), list.back());
    }
    PathList copy = list;
    list.clear();
    list.push_back("R/other");
    EXPECT_EQ(2000u, copy.size());
    EXPECT_EQ("R/20000", copy.front());
    PathList moved = std::move(copy);
    EXPECT_EQ("R/21999", moved.back());
    copy = moved;
    copy.push_back("R/more");
    EXPECT_EQ(2001u, copy.size());
    EXPECT_EQ(2000u, moved.size());
    std::vector<std::string> asStrings = test::strings(moved);
    EXPECT_EQ(asStrings, moved);
}

// Texts of every length around the one-byte length's end read back whole.
TEST(PathList, KeepsTextsOfEveryLength) {
    PathList list;
    std::vector<std::string> expected;
    for (size_t length : {0, 1, 253, 254, 255, 256, 65535, 65536, 200000, 7}) {
        expected.push_back(std::string(length, static_cast<char>('a' + length % 26)));
        list.push_back(expected.back());
    }
    EXPECT_EQ(expected, list);
}

// A list that names another's texts reads them in place; given a text of its own, or one of a
// third list, it takes copies of all it names first. The list it named is left as it was.
TEST(PathList, SharesTheTextsOfAnotherList) {
    PathList entries{"R/a", "R/b", "R/c"};
    PathList shared;
    shared.pushShared(entries, 2);
    shared.pushShared(entries, 0);
    EXPECT_EQ(entries[2].c_str(), shared[0].c_str()) << "no copy";
    PathList sharedAgain;
    sharedAgain.pushShared(shared, 1);
    EXPECT_EQ(entries[0].c_str(), sharedAgain[0].c_str()) << "the owner's texts, not a copy";

    PathList third{"R/x"};
    shared.pushShared(third, 0);
    shared.push_back("R/own");
    EXPECT_EQ((std::vector<std::string>{"R/c", "R/a", "R/x", "R/own"}), shared);
    EXPECT_NE(entries[2].c_str(), shared[0].c_str()) << "copied";
    EXPECT_EQ((std::vector<std::string>{"R/a", "R/b", "R/c"}), entries);

    PathList copy = sharedAgain;
    entries.clear();
    entries.push_back("R/z");
    EXPECT_EQ(std::vector<std::string>{"R/a"}, copy) << "a copy owns its texts";
    shared.clear();
    shared.pushShared(entries, 0);
    EXPECT_EQ(std::vector<std::string>{"R/z"}, shared);
}

// The positions of a list by text, equal texts by position, and those of one text among them.
TEST(PathList, PositionsByText) {
    static const struct {
        PathList list;
        std::vector<uint32_t> byText;
    } kCases[] = {
            {{"R/b", "R/\xe9", "R/a", "R/", "R/a"}, {3, 2, 4, 0, 1}},
            {{"R/a", "R/a", "R/b"}, {0, 1, 2}},
            {{}, {}},
    };
    for (const auto& c : kCases) {
        const std::vector<uint32_t> byText = c.list.positionsByText();
        EXPECT_EQ(c.byText, byText);
        for (size_t i = 0; i < c.list.size(); ++i) {
            auto [first, last] = c.list.positionsOf(byText, c.list[i].view());
            std::vector<uint32_t> same;
            for (size_t j = 0; j < c.list.size(); ++j) {
                if (c.list[j] == c.list[i]) same.push_back(static_cast<uint32_t>(j));
            }
            EXPECT_EQ(same, std::vector<uint32_t>(first, last)) << c.list[i];
        }
        auto [first, last] = c.list.positionsOf(byText, "R/none");
        EXPECT_EQ(first, last);
    }
}

TEST(PathList, SortsByUnsignedBytesAndErasesMarked) {
    PathList list{"R/b", "R/\xe9", "R/a", "R/", "R/a"};
    list.stableSort();
    EXPECT_EQ((PathList{"R/", "R/a", "R/a", "R/b", "R/\xe9"}), list);
    list.eraseMarked({true, false, true, false, true});
    EXPECT_EQ((PathList{"R/a", "R/b"}), list);
}

}  // namespace
}  // namespace bandrec
