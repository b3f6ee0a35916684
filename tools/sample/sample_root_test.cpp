// The sample root checked against what the recycler requires of a log root.
#include "sample/sample_root.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/temp_log_root.h"

namespace bandrec::tools {
namespace {

using bandrec::test::TempLogRoot;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Index lines are split at CR alone; runs of CR give no empty line.
std::vector<std::string> indexLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : readFile(path)) {
        if (c != '\r') {
            line += c;
        } else if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    return names;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The log type the recycler gives a folder-index entry: the first of these names found in it.
int logType(const std::string& entry) {
    static const char* const kNames[] = {
            "BRLog_PS",      "BRLog_L1",       "BRLog_DAK",      "BRLog_ASTL1", "BRLog_DMDSPMLT",
            "BRLog_MD2GMLT", "BRLog_MALMOASM", "BRLog_FDDSPMLT", "ExtBRLog_",   "BRLog",
    };
    for (int i = 0; i < 10; ++i) {
        if (entry.find(kNames[i]) != std::string::npos) return i;
    }
    return -1;
}

// An EE folder's index names its files under the folder's path up to its first "_EE_".
std::string entryOf(const std::string& folder, const std::string& line) {
    size_t ee = folder.find("_EE_");
    if (ee == std::string::npos) return line;
    return line.size() >= ee ? folder + line.substr(ee) : folder;
}

// The file the recycler removes for an entry: the entry without its last four characters,
// else the entry itself.
std::string fileOf(const std::string& entry) {
    struct stat st;
    std::string shortName = entry.substr(0, entry.size() - 4);
    return lstat(shortName.c_str(), &st) == 0 ? shortName : entry;
}

class SampleRoot : public ::testing::Test {
  protected:
    // A fresh folder path whose name the library can read (no "EE", short enough).
    std::string newDir() {
        for (;;) {
            mTemps.push_back(std::make_unique<TempLogRoot>());
            if (mTemps.back()->path().find("EE") == std::string::npos) {
                return mTemps.back()->at("log");
            }
        }
    }
    std::vector<std::unique_ptr<TempLogRoot>> mTemps;
};

// A root short enough for the library, but too long for the paths beneath it: the sample says
// so, and only then.
TEST_F(SampleRoot, WarnsWhenPathsBeneathTheRootPassTheLimit) {
    const std::string parent = newDir();
    ASSERT_EQ(0, mkdir(parent.c_str(), 0755));
    // From 206 characters on the EE folder's lines, which the library reads with the folder's
    // whole path in place of the part before its "_EE_", pass 255; from 210 on, its file paths.
    static const struct {
        size_t rootLength;
        bool warned;
    } kCases[] = {{150, false}, {205, false}, {206, true}, {209, true}, {210, true}, {241, true}};
    for (const auto& c : kCases) {
        const std::string dir = parent + "/" + std::string(c.rootLength - parent.size() - 1, 'r');
        SampleLayout layout;
        layout.folders = 2;
        layout.filesPerFolder = 10;
        SampleReport report;
        std::string error;
        ASSERT_TRUE(writeSampleRoot(dir, layout, &report, &error)) << error;
        ASSERT_EQ(c.rootLength, report.root.size());
        bool warned = false;
        for (const std::string& w : report.warnings) {
            if (w.find("over 255") != std::string::npos) warned = true;
        }
        EXPECT_EQ(c.warned, warned) << c.rootLength;
    }
}

TEST_F(SampleRoot, FollowsTheLayoutTheRecyclerReads) {
    static const SampleLayout kLayouts[] = {
            {5, 20, 1044480, 1},
            {2, 10, 104448, 7},
            {3, 23, 2000000, 99},
    };
    for (const SampleLayout& layout : kLayouts) {
        SCOPED_TRACE("folders " + std::to_string(layout.folders) + ", files " +
                     std::to_string(layout.filesPerFolder));
        const std::string dir = newDir();
        SampleReport report;
        std::string error;
        ASSERT_TRUE(writeSampleRoot(dir, layout, &report, &error)) << error;
        char absolute[PATH_MAX];
        ASSERT_NE(nullptr, realpath(dir.c_str(), absolute));
        EXPECT_EQ(absolute, report.root);
        EXPECT_TRUE(report.warnings.empty());

        // The top index: dated folders of one path length, the last the running folder.
        const std::vector<std::string> top = indexLines(dir + "/file_tree.txt");
        ASSERT_EQ(static_cast<size_t>(layout.folders), top.size());
        EXPECT_TRUE(endsWith(readFile(dir + "/file_tree.txt"), "\r"));
        EXPECT_EQ(report.runningFolder, top.back());
        for (const std::string& line : top) {
            EXPECT_EQ(top[0].size(), line.size()) << line;
            EXPECT_LE(line.size(), 128u) << line;
            EXPECT_EQ(std::string::npos, line.find("EE")) << line;
            struct stat st;
            EXPECT_TRUE(lstat(line.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << line;
        }
        const std::set<std::string> named(top.begin(), top.end());

        int unnamed = 0, ee = 0, holdingBin = 0, files = 0;
        for (const std::string& name : entriesOf(dir)) {
            if (name == "file_tree.txt") continue;
            const std::string folder = dir + "/" + name;
            SCOPED_TRACE(folder);
            const bool isEE = folder.find("EE") != std::string::npos;
            ee += isEE;
            unnamed += !isEE && named.count(folder) == 0;

            // Every line holds its marker at its end and names a file of a known type; every
            // file of the folder is named by exactly one line.
            std::set<std::string> listed;
            std::set<int> types;
            for (const std::string& line : indexLines(folder + "/file_tree.txt")) {
                EXPECT_LE(line.size(), 128u) << line;
                EXPECT_TRUE(endsWith(line, ".dmp.dmp") || endsWith(line, ".bin.bin") ||
                            endsWith(line, ".tmp"))
                        << line;
                const std::string entry = entryOf(folder, line);
                EXPECT_NE(-1, logType(entry)) << entry;
                types.insert(logType(entry));
                const std::string file = fileOf(entry);
                EXPECT_EQ(folder + "/", file.substr(0, folder.size() + 1)) << entry;
                EXPECT_TRUE(listed.insert(file.substr(folder.size() + 1)).second) << entry;
            }
            EXPECT_EQ(10u, types.size());
            bool bin = false;
            std::set<std::string> onDisk;
            for (const std::string& file : entriesOf(folder)) {
                if (file == "file_tree.txt") continue;
                onDisk.insert(file);
                bin = bin || file.find(".bin") != std::string::npos;
                struct stat st;
                ASSERT_EQ(0, lstat((folder + "/" + file).c_str(), &st)) << file;
                EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
                EXPECT_EQ(0, st.st_blocks) << file << " is sparse";
                EXPECT_GE(st.st_size, layout.fileBytes * 3 / 4) << file;
                EXPECT_LE(st.st_size, layout.fileBytes * 5 / 4) << file;
            }
            EXPECT_EQ(listed, onDisk);
            EXPECT_EQ(static_cast<size_t>(layout.filesPerFolder), onDisk.size());
            files += static_cast<int>(onDisk.size());
            if (bin) {
                ++holdingBin;
                EXPECT_EQ(1u, named.count(folder)) << "a named folder holds the .bin files";
                EXPECT_NE(report.runningFolder, folder);
            }
        }
        EXPECT_EQ(1, unnamed);
        EXPECT_EQ(1, ee);
        EXPECT_EQ(1, holdingBin);
        EXPECT_EQ(layout.folders + 2, report.folders);
        EXPECT_EQ(files, report.files);
    }
}

TEST_F(SampleRoot, SeedDecidesNamesAndSizes) {
    const SampleLayout first{3, 10, 1044480, 5};
    SampleLayout other = first;
    other.seed = 6;
    std::string fingerprints[3];
    const SampleLayout* layouts[] = {&first, &first, &other};
    for (int i = 0; i < 3; ++i) {
        const std::string dir = newDir();
        SampleReport report;
        std::string error;
        ASSERT_TRUE(writeSampleRoot(dir, *layouts[i], &report, &error)) << error;
        // The paths differ between runs; the fingerprint is taken relative to the root.
        std::string fingerprint;
        for (const std::string& path : bandrec::test::listTree(dir)) {
            struct stat st;
            lstat((dir + "/" + path).c_str(), &st);
            fingerprint += path + " " + std::to_string(st.st_size) + "\n";
        }
        fingerprints[i] = fingerprint;
    }
    EXPECT_EQ(fingerprints[0], fingerprints[1]);
    EXPECT_NE(fingerprints[0], fingerprints[2]);
}

TEST_F(SampleRoot, RefusesAFolderThatIsNotEmptyOrNotAFolder) {
    TempLogRoot root;
    root.addFile("full/old.dmp", 10);
    root.addFile("plain", 10);
    static const struct {
        const char* dir;
        const char* error;
    } kCases[] = {
            {"full", "is not empty"},
            {"plain", "exists and is not a folder"},
            {"missing/log", "cannot create"},
    };
    for (const auto& c : kCases) {
        const std::string before = bandrec::test::fingerprintTree(root.path());
        SampleReport report;
        std::string error;
        EXPECT_FALSE(writeSampleRoot(root.at(c.dir), SampleLayout(), &report, &error)) << c.dir;
        EXPECT_NE(std::string::npos, error.find(c.error)) << c.dir << ": " << error;
        EXPECT_EQ(before, bandrec::test::fingerprintTree(root.path())) << c.dir;
    }
    // An empty folder is taken.
    root.addFolder("empty");
    SampleReport report;
    std::string error;
    EXPECT_TRUE(writeSampleRoot(root.at("empty"), {2, 10, 0, 1}, &report, &error)) << error;
}

}  // namespace
}  // namespace bandrec::tools
