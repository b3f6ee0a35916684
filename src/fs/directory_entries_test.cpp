#include "fs/directory_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <map>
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
