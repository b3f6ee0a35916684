/*
 * Turns fuzz input into entry names and index bytes, and brings paths to one form for comparison.
 */
#include "tree_input.h"

#include <iterator>

namespace bandrec::fuzz {

std::string pickName(FuzzedDataProvider& input, int serial) {
    static const char* const kNames[] = {"F1",
                                         "F2_EE_3",
                                         "EE",
                                         "B.bin",
                                         "x.tmp",
                                         "BRLog_PS_1.dmp",
                                         "file_tree.txt",
                                         "BRLog_L1_2.bin",
                                         "BRLog_PS_3.dmp.dmp"};
    // The range includes its upper end: 0 to 8 pick a known name, 9 a free one.
    const size_t choice = input.ConsumeIntegralInRange<size_t>(0, std::size(kNames));
    std::string name;
    if (choice < std::size(kNames)) {
        name = kNames[choice];
        // The serial makes a repeated choice differ, as in "0EE" and "1EE".
        if (input.ConsumeBool()) name = std::to_string(serial) + name;
    } else {
        name = input.ConsumeRandomLengthString(24);
        for (char& c : name) {
            // A slash would split the name into two path components, and a NUL would cut it short
            // at c_str().
            if (c == '/' || c == '\0') c = '_';
        }
        // These would name the parent folder, or the one above it, instead of a new entry.
        if (name.empty() || name == "." || name == "..") name = "n" + std::to_string(serial);
    }
    return name;
}

std::string pickIndex(FuzzedDataProvider& input, const std::string& root, const std::string& folder,
                      const std::string& outside) {
    // The limit holds for the raw bytes; expanded paths can make the result longer.
    const std::string raw = input.ConsumeRandomLengthString(300);
    std::string bytes;
    for (char c : raw) {
        switch (c) {
            case '\x01':
                bytes += root;
                break;
            case '\x02':
                bytes += folder;
                break;
            case '\x03':
                bytes += outside;
                break;
            case '\x04':
                bytes += ".dmp";
                break;
            default:
                bytes += c;
        }
    }
    return bytes;
}

// "/a//b/" becomes "/a/b", while "/" alone stays.
std::string normalised(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace bandrec::fuzz
