/*
 * Runs the writer for 400 steps with a fixed seed on a fresh sample root, then checks that the
 * disk and the indexes agree. The tree is listed before and after to show that nothing vanished,
 * and the indexes are followed from the top one down to each trace file.
 */
#include "sample/live_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "sample/sample_root.h"
#include "support/temp_log_root.h"

namespace bandrec::tools {
namespace {

std::vector<std::string> crLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    // A closing CR adds no empty last line, and a file that cannot be opened yields no lines.
    for (std::string line; std::getline(in, line, '\r');) lines.push_back(line);
    return lines;
}

TEST(LiveWriter, OnlyAddsAndKeepsEveryIndexInStep) {
    test::TempLogRoot base;
    SampleLayout layout;
    SampleReport report;
    std::string error;
    ASSERT_TRUE(writeSampleRoot(base.at("log"), layout, &report, &error)) << error;
    const std::vector<std::string> before = test::listTree(report.root);

    LiveWriter writer(report.root, report.runningFolder, layout.fileBytes, 3);
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(writer.step(&error)) << error;

    EXPECT_GT(writer.foldersStarted(), 0);
    // A successful step raises exactly one of the two counters.
    EXPECT_EQ(400, writer.filesWritten() + writer.foldersStarted());
    const std::vector<std::string> after = test::listTree(report.root);
    const std::set<std::string> now(after.begin(), after.end());
    for (const std::string& entry : before) EXPECT_EQ(1u, now.count(entry)) << entry;

    // The top index ends with the new running folder; its lines keep one length.
    const std::vector<std::string> top = crLines(report.root + "/file_tree.txt");
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(writer.runningFolder(), top.back());
    for (const std::string& line : top) EXPECT_EQ(top.front().size(), line.size()) << line;

    // Every trace file the writer added is listed in its folder's index with its marker.
    const std::set<std::string> old(before.begin(), before.end());
    int listed = 0;
    for (const std::string& line : top) {
        for (const std::string& entry : crLines(line + "/file_tree.txt")) {
            // Cuts the four-character marker: "x.dmp.dmp" becomes the file name "x.dmp".
            const std::string file = entry.substr(0, entry.size() - 4);
            // Both forms are looked up because the sample's ".tmp" lines carry no marker: there
            // the uncut entry is the file's name.
            if (old.count(file.substr(report.root.size() + 1)) != 0 ||
                old.count(entry.substr(report.root.size() + 1)) != 0) {
                continue;  // the sample's own
            }
            struct stat st;
            EXPECT_EQ(0, stat(file.c_str(), &st)) << entry;
            EXPECT_EQ(".dmp.dmp", entry.substr(entry.size() - 8)) << entry;
            ++listed;
        }
    }
    // An equal count shows that no added file lacks its line or is listed twice.
    EXPECT_EQ(writer.filesWritten(), listed);
}

}  // namespace
}  // namespace bandrec::tools
