// A command line as a test names its case: each argument in brackets, so that an empty one and
// one with spaces both show.
#ifndef BANDREC_TESTS_SUPPORT_JOINED_ARGUMENTS_H
#define BANDREC_TESTS_SUPPORT_JOINED_ARGUMENTS_H

#include <string>
#include <vector>

namespace bandrec::test {

inline std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += "[" + arg + "]";
    return text;
}

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_JOINED_ARGUMENTS_H
