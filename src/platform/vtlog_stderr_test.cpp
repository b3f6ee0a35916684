/*
 * Runs __vtlog_buf_printf for real and reads back what it wrote to stderr. StderrCapture points
 * descriptor 2 at a temporary file; a test logs, calls lines() once to end the capture, and
 * matches each line against the threadtime layout, whose groups are process id, thread id,
 * priority letter, tag and text. The filter tests also set ANDROID_LOG_TAGS, which the logger
 * reads on each call. Descriptor 2 and the environment belong to the whole process, so these tests
 * can't run side by side in one process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vtlog.h"
#include "support/temp_log_root.h"

namespace {

// Collects what the log stand-in writes to stderr while it lives.
class StderrCapture {
  public:
    // Flushing comes before the switch, so that text still buffered in stdio goes to the old
    // stderr and not into the capture. After dup2 descriptor 2 keeps the file open by itself, so
    // `fd` can be closed.
    StderrCapture() : mFolder(bandrec::test::makeTempDir("vtlog")), mPath(mFolder + "/stderr") {
        int fd = open(mPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        fflush(stderr);
        mSaved = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    // Does nothing to stderr if lines() has already put it back. The file has to go before the
    // folder, as rmdir removes only an empty one.
    ~StderrCapture() {
        restore();
        unlink(mPath.c_str());
        rmdir(mFolder.c_str());
    }
    // Ends the capture: stderr is put back before the file is read, so records logged after this
    // call are not collected, and test failures reported later reach the real stderr.
    std::vector<std::string> lines() {
        restore();
        std::ifstream in(mPath);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

  private:
    // The value -1 in mSaved marks stderr as already put back, so a second call returns at once
    // instead of using a closed descriptor.
    void restore() {
        if (mSaved < 0) return;
        dup2(mSaved, STDERR_FILENO);
        close(mSaved);
        mSaved = -1;
    }
    // Must stay declared before mPath, whose initializer reads it: members are initialized in the
    // order of their declaration.
    std::string mFolder;
    std::string mPath;
    int mSaved = -1;
};

// "MM-DD HH:MM:SS.mmm  PID  TID P TAG: text"; logcat pads a tag to 8 characters.
const std::regex kThreadtime(
        R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +(\d+) +(\d+) ([DIE]) ([^:]*[^: ]) *: (.*)$)");

TEST(LogStandIn, WritesThreadtimeLines) {
    static const vtlog_record kDebug{"BANDREC_CLEAR_LOG", "first %d", VTLOG_DEBUG};
    static const vtlog_record kInfo{"BANDREC_CLEAR_LOG", "size %s is %ld M", VTLOG_INFO};
    static const vtlog_record kError{"BANDREC_CLEAR_LOG", "no values", VTLOG_ERROR};
    StderrCapture capture;
    __vtlog_buf_printf(0, &kDebug, 7);
    __vtlog_buf_printf(0, &kInfo, "/r", 12L);
    // The format has no conversion, so the 99 is surplus; printf-style formatting ignores extra
    // arguments, and the text stays "no values".
    __vtlog_buf_printf(0, &kError, 99);
    auto lines = capture.lines();

    // An ASSERT, not an EXPECT: with more lines than expected, the loop below would index past the
    // end of kExpected.
    ASSERT_EQ(3u, lines.size());
    const struct {
        const char* priority;
        const char* text;
    } kExpected[] = {{"D", "first 7"}, {"I", "size /r is 12 M"}, {"E", "no values"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, kThreadtime)) << lines[i];
        EXPECT_EQ(std::to_string(getpid()), m[1].str());
        EXPECT_EQ(std::to_string(gettid()), m[2].str());
        EXPECT_EQ(kExpected[i].priority, m[3].str());
        EXPECT_EQ("BANDREC_CLEAR_LOG", m[4].str());
        EXPECT_EQ(kExpected[i].text, m[5].str());
    }
}

// The ids in the header are the caller's own: another thread's, and a forked child's.
TEST(LogStandIn, HeaderNamesTheCallingProcessAndThread) {
    static const vtlog_record kRecord{"BANDREC_CLEAR_LOG", "%s", VTLOG_INFO};
    StderrCapture capture;
    // Logging here first fills the cached process and thread ids. The child inherits those values
    // through fork, so its record below is right only if the logger drops them and asks again.
    __vtlog_buf_printf(0, &kRecord, "parent");
    int otherTid = 0;
    std::thread([&] {
        // Written by the other thread and read only after join(), which orders the two accesses.
        otherTid = static_cast<int>(gettid());
        __vtlog_buf_printf(0, &kRecord, "thread");
    }).join();
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        __vtlog_buf_printf(0, &kRecord, "child");
        // Leaves without returning from the test: otherwise the child would run the capture's
        // destructor, delete the file the parent is about to read, and go on with the remaining
        // tests.
        _exit(0);
    }
    int status = 0;
    // The child's line must be in the file before it is read. Parent and child share one open file
    // and its offset, so the child's line lands after the two earlier ones.
    waitpid(child, &status, 0);
    auto lines = capture.lines();

    ASSERT_EQ(3u, lines.size());
    // The child stands twice in its row because the only thread of a forked process has a thread
    // id equal to its process id.
    const struct {
        int pid;
        int tid;
        const char* text;
    } kExpected[] = {{getpid(), static_cast<int>(gettid()), "parent"},
                     {getpid(), otherTid, "thread"},
                     {child, child, "child"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, kThreadtime)) << lines[i];
        EXPECT_EQ(std::to_string(kExpected[i].pid), m[1].str()) << lines[i];
        EXPECT_EQ(std::to_string(kExpected[i].tid), m[2].str()) << lines[i];
        EXPECT_EQ(kExpected[i].text, m[5].str());
    }
}

TEST(LogStandIn, PrintsEachLineOfATextWithItsOwnHeader) {
    static const vtlog_record kRecord{"BANDREC_CLEAR_LOG", "%s", VTLOG_INFO};
    StderrCapture capture;
    // The empty third piece still counts as a line: it gets a header and an empty text, which
    // makes four lines.
    __vtlog_buf_printf(0, &kRecord, "one\ntwo\n\nfour");
    auto lines = capture.lines();

    ASSERT_EQ(4u, lines.size());
    const char* kTexts[] = {"one", "two", "", "four"};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, kThreadtime)) << lines[i];
        EXPECT_EQ(kTexts[i], m[5].str());
    }
}

TEST(LogStandIn, LongTextIsNotCut) {
    static const vtlog_record kRecord{"BANDREC_CLEAR_LOG", "%s", VTLOG_INFO};
    // At 3000 characters the text outgrows both stack buffers of the logger, the 512 bytes for the
    // text and the 1024 for the finished line, so both of its longer paths run: formatting a
    // second time into a string, and a line allocated by liblog.
    const std::string text(3000, 'x');
    StderrCapture capture;
    __vtlog_buf_printf(0, &kRecord, text.c_str());
    auto lines = capture.lines();
    ASSERT_EQ(1u, lines.size());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kThreadtime));
    EXPECT_EQ(text, m[5].str());
}

TEST(LogStandIn, RecordsOfManyThreadsNeverInterleave) {
    static const vtlog_record kRecord{"BANDREC_CLEAR_LOG", "thread %d line %d\nsecond half %d",
                                      VTLOG_INFO};
    constexpr int kThreads = 4;
    constexpr int kRecords = 200;
    StderrCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value, as the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kRecords; ++i) __vtlog_buf_printf(0, &kRecord, t, i, i);
        });
    }
    for (auto& thread : threads) thread.join();
    auto lines = capture.lines();

    // Two lines for each record: 2 * 4 * 200 = 1600. If records stay whole, each one starts at an
    // even index, so the loop steps by two.
    ASSERT_EQ(static_cast<size_t>(2 * kThreads * kRecords), lines.size());
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        std::smatch first, second;
        ASSERT_TRUE(std::regex_match(lines[i], first, kThreadtime)) << lines[i];
        ASSERT_TRUE(std::regex_match(lines[i + 1], second, kThreadtime)) << lines[i + 1];
        EXPECT_EQ(first[2].str(), second[2].str()) << "both lines of a record from one thread";
        std::string head = first[5].str();
        std::string tail = second[5].str();
        EXPECT_EQ(head.substr(head.rfind(' ') + 1), tail.substr(tail.rfind(' ') + 1)) << head;
    }
}

// Sets ANDROID_LOG_TAGS for one test and restores the absence of it afterwards.
class ScopedLogTags {
  public:
    // The 1 makes setenv replace a value that is already there. The logger asks for the variable
    // on each call, so the new filter holds from the next record on.
    explicit ScopedLogTags(const char* tags) { setenv("ANDROID_LOG_TAGS", tags, 1); }
    ~ScopedLogTags() { unsetenv("ANDROID_LOG_TAGS"); }
};

// Logs `records` under the filter `tags` and answers the texts printed, each followed by a blank.
std::string printedUnder(const char* tags, std::initializer_list<const vtlog_record*> records) {
    ScopedLogTags scoped(tags);
    StderrCapture capture;
    for (const vtlog_record* record : records) {
        // Passes no values, so the formats of `records` must contain no conversions.
        __vtlog_buf_printf(0, record);
    }
    std::string printed;
    for (const std::string& line : capture.lines()) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, kThreadtime)) << line;
        // For example, "info" and "error" become "info error ": the trailing blank is part of the
        // expected strings.
        printed += m[5].str() + " ";
    }
    return printed;
}

TEST(LogStandIn, DropsRecordsBelowTheThresholdOfTheirTag) {
    static const vtlog_record kDebug{"BANDREC_CLEAR_LOG", "debug", VTLOG_DEBUG};
    static const vtlog_record kInfo{"BANDREC_CLEAR_LOG", "info", VTLOG_INFO};
    static const vtlog_record kError{"BANDREC_CLEAR_LOG", "error", VTLOG_ERROR};
    static const vtlog_record kOther{"OTHER", "other error", VTLOG_ERROR};
    // In the last row OTHER has no rule and there is no "*" entry, so its error is printed while
    // everything of the silenced tag is dropped.
    static const struct {
        const char* tags;
        const char* printed;
    } kCases[] = {
            {"", "debug info error other error "},
            {"*:I", "info error other error "},
            {"*:E", "error other error "},
            {"*:S", ""},
            {"BANDREC_CLEAR_LOG:D *:S", "debug info error "},
            {"BANDREC_CLEAR_LOG:S", "other error "},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.printed, printedUnder(c.tags, {&kDebug, &kInfo, &kError, &kOther})) << c.tags;
    }
}

// The layout is liblog's own: a tag shorter than 8 characters is padded, as logcat shows it.
TEST(LogStandIn, PadsShortTagsAsLogcatDoes) {
    static const vtlog_record kShort{"BR", "short tag", VTLOG_INFO};
    static const vtlog_record kOwn{"BANDREC_CLEAR_LOG", "own tag", VTLOG_INFO};
    StderrCapture capture;
    __vtlog_buf_printf(0, &kShort);
    __vtlog_buf_printf(0, &kOwn);
    auto lines = capture.lines();

    ASSERT_EQ(2u, lines.size());
    // Searches for a part of the line because the date, time and ids before it vary. "BR" is
    // filled up with six blanks to 8 characters; the longer tag below is neither padded nor cut.
    EXPECT_NE(std::string::npos, lines[0].find(" I BR      : short tag")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find(" I BANDREC_CLEAR_LOG: own tag")) << lines[1];
}

TEST(LogStandIn, TakesCommasDigitsAndAStarAloneInTheFilter) {
    // The priority is a plain 2, verbose, as vtlog.h has no name for it. It lies below each
    // threshold in the table, so "verbose" is expected in no row; with "*" that shows that the
    // star alone starts at debug.
    static const vtlog_record kVerbose{"BANDREC_CLEAR_LOG", "verbose", 2};
    static const vtlog_record kDebug{"BANDREC_CLEAR_LOG", "debug", VTLOG_DEBUG};
    static const vtlog_record kInfo{"BANDREC_CLEAR_LOG", "info", VTLOG_INFO};
    static const vtlog_record kOther{"OTHER", "other info", VTLOG_INFO};
    static const struct {
        const char* tags;
        const char* printed;
    } kCases[] = {
            {"*:S,BANDREC_CLEAR_LOG:I", "info "},
            {"OTHER:S,BANDREC_CLEAR_LOG:3", "debug info "},
            {"*", "debug info other info "},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.printed, printedUnder(c.tags, {&kVerbose, &kDebug, &kInfo, &kOther})) << c.tags;
    }
}

// A filter that logcat would refuse is named once on a line of the stand-in's own, and then
// drops nothing: a typo in the filter never hides the recycler's errors.
TEST(LogStandIn, ReportsABadFilterOnceAndPrintsEverything) {
    static const vtlog_record kDebug{"BANDREC_CLEAR_LOG", "debug", VTLOG_DEBUG};
    static const vtlog_record kError{"BANDREC_CLEAR_LOG", "error", VTLOG_ERROR};
    // The report needs a pattern of its own: it has priority W, which kThreadtime does not accept.
    // Its one group is the refused filter value.
    const std::regex kReport(
            R"re(^\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +\d+ +\d+ W vtlog   : )re"
            R"re(Invalid filter expression in ANDROID_LOG_TAGS="(.*)": every record is printed$)re");
    StderrCapture capture;
    // The first value comes twice, with the variable unset in between. The second round finds the
    // filter kept from the first, so it isn't reported again. That gives 3 rounds of 4 records and
    // 2 reports, 14 lines.
    for (const char* value : {"*:E BANDREC_CLEAR_LOG:X", "*:E BANDREC_CLEAR_LOG:X", "*:S :D"}) {
        ScopedLogTags tags(value);
        for (int i = 0; i < 2; ++i) {
            __vtlog_buf_printf(0, &kDebug);
            __vtlog_buf_printf(0, &kError);
        }
    }
    auto lines = capture.lines();

    // Each bad value is named at the first record it meets, and never again.
    const std::vector<std::string> kExpected = {"report *:E BANDREC_CLEAR_LOG:X",
                                                "debug",
                                                "error",
                                                "debug",
                                                "error",
                                                "debug",
                                                "error",
                                                "debug",
                                                "error",
                                                "report *:S :D",
                                                "debug",
                                                "error",
                                                "debug",
                                                "error"};
    ASSERT_EQ(kExpected.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        // Here rfind with position 0 is a test for the prefix, and substr(7) cuts off "report " to
        // leave the filter value.
        if (kExpected[i].rfind("report ", 0) == 0) {
            ASSERT_TRUE(std::regex_match(lines[i], m, kReport)) << lines[i];
            EXPECT_EQ(kExpected[i].substr(7), m[1].str());
        } else {
            ASSERT_TRUE(std::regex_match(lines[i], m, kThreadtime)) << lines[i];
            EXPECT_EQ(kExpected[i], m[5].str());
        }
    }
}

}  // namespace
