// The index file format as documented, modelled plainly, for the fuzzers to compare with.
#ifndef BANDREC_FUZZ_LINE_MODEL_H
#define BANDREC_FUZZ_LINE_MODEL_H

#include <string>
#include <string_view>
#include <vector>

namespace bandrec::fuzz {

struct ModelLine {
    std::string_view text;  // within the bytes modelled
    bool complete;          // ended by a CR
    bool valid;             // within the path limit and free of NUL
};

// Lines end at CR, runs of CR make no empty line, and a line over the limit or holding a NUL is
// invalid.
std::vector<ModelLine> modelLines(std::string_view bytes);
// The same, into `lines` (cleared first), whose room is kept from call to call.
void modelLines(std::string_view bytes, std::vector<ModelLine>& lines);

// Ends the process, so that libFuzzer reports the input, when `condition` is false.
void check(bool condition);

}  // namespace bandrec::fuzz

#endif  // BANDREC_FUZZ_LINE_MODEL_H
