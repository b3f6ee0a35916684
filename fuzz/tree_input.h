// What the whole-run fuzzers read from their input to build a log root: entry names and index
// file bytes.
#ifndef BANDREC_FUZZ_TREE_INPUT_H
#define BANDREC_FUZZ_TREE_INPUT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

namespace bandrec::fuzz {

// A name for one entry: one of the names the library knows, or any bytes that make a name.
std::string pickName(FuzzedDataProvider& input, int serial);

// Bytes of an index file: control bytes 1 to 4 stand for `root`, `folder`, `outside` and a file
// marker, so that the input can name real paths easily.
std::string pickIndex(FuzzedDataProvider& input, const std::string& root, const std::string& folder,
                      const std::string& outside);

// `path` with runs of "/" made one and trailing ones dropped: how removal lines and the tree's
// own paths are compared.
std::string normalised(const std::string& path);

}  // namespace bandrec::fuzz

#endif  // BANDREC_FUZZ_TREE_INPUT_H
