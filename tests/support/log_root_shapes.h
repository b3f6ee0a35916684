// Log roots of the shapes whole-run tests compare runs on, built through any root builder with
// the TempLogRoot interface (at, addFolder, addFile, addLink, writeIndex): a TempLogRoot on disk,
// or a root in a MemoryFileSystem.
#ifndef BANDREC_TESTS_SUPPORT_LOG_ROOT_SHAPES_H
#define BANDREC_TESTS_SUPPORT_LOG_ROOT_SHAPES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "fs/units.h"

namespace bandrec::test {

// A log folder as the capture service writes it: `count` files "<type>_<i>.dmp" of `tenthM`
// each, and an index naming each with its marker, then `extra` lines.
template <typename Root>
void addLogFolder(Root& root, const std::string& folder, const std::string& type, int count,
                  int64_t tenthM, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> index;
    for (int i = 1; i <= count; ++i) {
        const std::string file = folder + "/" + type + "_" + std::to_string(i) + ".dmp";
        root.addFile(file, tenthM * kTenthMBytes);
        index.push_back(root.at(file + ".dmp"));
    }
    index.insert(index.end(), extra.begin(), extra.end());
    root.writeIndex(folder + "/file_tree.txt", index);
}

// N1 (unnamed, its index naming the last of two types), T1 (named), RN (running), E_EE_1 (EE,
// no index): 2 M a file.
template <typename Root>
void buildPasses(Root& root) {
    root.writeIndex("file_tree.txt", {root.at("T1"), root.at("RN")});
    addLogFolder(root, "N1", "BRLog_PS", 8, 20);
    addLogFolder(root, "N1", "BRLog_L1", 3, 20);
    root.addFile("N1/unlisted.dmp", 20 * kTenthMBytes);
    addLogFolder(root, "T1", "BRLog_L1", 4, 20);
    addLogFolder(root, "RN", "BRLog_PS", 6, 20);
    root.addFile("E_EE_1/BRLog_PS_1.dmp", 20 * kTenthMBytes);
}

// Folders met in passes 1 and 2 with ".bin" entries, left for pass 4.
template <typename Root>
void buildBin(Root& root) {
    buildPasses(root);
    root.addFile("N1/capture.bin", 10 * kTenthMBytes);
    root.addFile("T1/BRLog_L1_9.bin", 10 * kTenthMBytes);
    addLogFolder(root, "N2", "BRLog_DAK", 2, 20);
}

// EE folders at two depths, and a nested tree without an index whose walk meets the budget in
// a folder below its top.
template <typename Root>
void buildEeAndTrees(Root& root) {
    root.writeIndex("file_tree.txt", {root.at("RN")});
    addLogFolder(root, "RN", "BRLog_PS", 4, 10);
    for (int i = 1; i <= 4; ++i) {
        root.addFile("A/x" + std::to_string(i), 10 * kTenthMBytes);
        root.addFile("A/B/y" + std::to_string(i), 10 * kTenthMBytes);
        root.addFile("A/B/C/z" + std::to_string(i), 10 * kTenthMBytes);
    }
    root.addFolder("A/empty");
    addLogFolder(root, "X_EE_2", "BRLog_L1", 3, 20);
    root.addFile("N3/inner_EE/trace", 30 * kTenthMBytes);
}

// Unnamed folders with subfolders and links (to a folder and to a file of the root), an EE
// folder, a named folder and the running folder, some files big enough to count: 3 M a file.
template <typename Root>
void buildLinkedSample(Root& root) {
    addLogFolder(root, "A", "BRLog_PS", 3, 30);
    root.addFile("A/sub/BRLog_L1_9.dmp", 12 * kTenthMBytes);
    root.addFile("A/sub/deeper/BRLog_L1_8.bin", 7 * kTenthMBytes);
    root.addLink("A/to_R", root.at("R"));
    root.addLink("A/to_file", root.at("R/BRLog_PS_1.dmp"));
    addLogFolder(root, "C_EE_1", "BRLog_PS", 2, 30);
    root.addFolder("C_EE_1/empty");
    addLogFolder(root, "T", "BRLog_PS", 2, 30);
    root.addFile("T/inner/BRLog_PS_7.dmp", 20 * kTenthMBytes);
    addLogFolder(root, "R", "BRLog_PS", 3, 30);
    root.writeIndex("file_tree.txt", {root.at("T"), root.at("R")});
}

}  // namespace bandrec::test

#endif  // BANDREC_TESTS_SUPPORT_LOG_ROOT_SHAPES_H
