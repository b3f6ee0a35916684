#include "fs/directory_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "fs/units.h"
#include "platform/vtlog.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

unique_fd openFolder(const std::string& path) {
    return unique_fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The entries besides "." and "..", each with its type and path; one that would not fit is
// logged where it is met and left out.
TEST(DirectoryEntries, ListsWhatFitsAndLogsTheRest) {
    test::TempLogRoot root;
    // The folder's path and "/" leave room for a name of exactly this many characters.
    const std::string folder = root.addFolder("F");
    const size_t room = kMaxPathLength - folder.size() - 1;
    const std::string longest(room, 'a');
    const std::string tooLong(room + 1, 'b');
    root.addFile("F/file", 1);
    root.addFolder("F/sub");
    root.addFile("F/" + longest, 1);
    root.addFile("F/" + tooLong, 1);

    test::resetEvents();
    DirectoryEntries entries(posixFileSystem(), openFolder(folder), folder);
    ASSERT_TRUE(entries.ok());
    std::map<std::string, std::string> seen;  // name -> type letter and path
    DirEntry entry;
    while (entries.next(&entry)) {
        EXPECT_EQ('\0', entry.name.data()[entry.name.size()]);
        seen[std::string(entry.name)] = (entry.type == DT_DIR ? "d " : "f ") + entries.childPath();
    }
    const std::map<std::string, std::string> expected = {
            {"file", "f " + folder + "/file"},
            {"sub", "d " + folder + "/sub"},
            {longest, "f " + folder + "/" + longest},
    };
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(std::vector<std::string>{"opendir path overflow! Path: " + folder +
                                       ", dirname: " + tooLong},
              test::logTexts(VTLOG_ERROR));
}

// A listing of names only hands out every entry, however long its path would be, and logs
// nothing but a failed read, which it names.
TEST(DirectoryEntries, NamesOnlyListEveryEntry) {
    test::TempLogRoot root;
    const std::string folder = root.addFolder("F");
    const std::string tooLong(kMaxPathLength - folder.size(), 'b');
    root.addFile("F/" + tooLong, 1);
    root.addFile("F/file", 1);

    test::resetEvents();
    DirectoryEntries entries(posixFileSystem(), openFolder(folder), folder,
                             DirectoryEntries::Children::kNames);
    std::set<std::string> seen;
    DirEntry entry;
    while (entries.next(&entry)) seen.insert(std::string(entry.name));
    EXPECT_EQ((std::set<std::string>{"file", tooLong}), seen);
    EXPECT_TRUE(test::events().empty());
}

// A listing far longer than one read of the directory gives every entry once, whatever the
// number of reads it takes; a folder removed while it is open lists nothing and fails nothing.
TEST(DirectoryEntries, ListsAcrossReadsAndEndsWhereTheFolderWent) {
    test::TempLogRoot root;
    const std::string folder = root.addFolder("F");
    // About 64 bytes a record: some hundred kilobytes of listing, several reads.
    std::set<std::string> names;
    for (int i = 0; i < 1500; ++i) {
        std::string name = "BRLog_PS_" + std::to_string(i) + std::string(30, 'x') + ".dmp";
        root.addFile("F/" + name, 0);
        names.insert(name);
    }
    std::multiset<std::string> seen;
    DirectoryEntries entries(posixFileSystem(), openFolder(folder), folder);
    DirEntry entry;
    while (entries.next(&entry)) seen.insert(std::string(entry.name));
    EXPECT_EQ(names.size(), seen.size());
    EXPECT_TRUE(std::equal(names.begin(), names.end(), seen.begin(), seen.end()));

    const std::string gone = root.addFolder("G");
    DirectoryEntries removed(posixFileSystem(), openFolder(gone), gone);
    ASSERT_TRUE(removed.ok());
    ASSERT_EQ(0, rmdir(gone.c_str()));
    test::resetEvents();
    EXPECT_FALSE(removed.next(&entry));
    EXPECT_TRUE(test::logTexts(VTLOG_ERROR).empty());
}

// Without a path nothing is refused; a listing that cannot start finds nothing.
TEST(DirectoryEntries, WithoutAPathOrAListing) {
    test::TempLogRoot root;
    const std::string folder = root.addFolder("F");
    root.addFile("F/" + std::string(kMaxPathLength, 'c').substr(0, 200), 1);

    test::resetEvents();
    DirectoryEntries named(posixFileSystem(), openFolder(folder));
    DirEntry entry;
    int count = 0;
    while (named.next(&entry)) ++count;
    EXPECT_EQ(1, count);
    EXPECT_TRUE(test::logTexts(VTLOG_ERROR).empty());

    DirectoryEntries none(posixFileSystem(), unique_fd());
    EXPECT_FALSE(none.ok());
    EXPECT_FALSE(none.next(&entry));
}

}  // namespace
}  // namespace bandrec
