#include "platform/log.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "support/platform_recorder.h"

namespace bandrec {
namespace {

using namespace std::string_literals;

TEST(LogText, EscapesControlBytesOnly) {
    static const struct {
        const char* name;
        std::string text;
        std::string shown;
    } kCases[] = {
            {"plain path", "/data/log/F1/BRLog_PS_1.dmp", "/data/log/F1/BRLog_PS_1.dmp"},
            {"empty", "", ""},
            {"line feed", "a\nb", "a\\x0ab"},
            {"tab", "a\tb", "a\\x09b"},
            {"carriage return", "\ra", "\\x0da"},
            {"first control byte", "\x01", "\\x01"},
            {"last control byte", "x\x1f", "x\\x1f"},
            {"delete", "\x7f", "\\x7f"},
            {"escape sequence", "\x1b[2J", "\\x1b[2J"},
            {"forged record", "F/x\nE BANDREC_CLEAR_LOG: forged",
             "F/x\\x0aE BANDREC_CLEAR_LOG: forged"},
            {"space and tilde", " ~", " ~"},
            {"backslash", "a\\x0a", "a\\x0a"},
            {"bytes from 0x80 up", "\x80\xc3\xa9\xff", "\x80\xc3\xa9\xff"},
            {"several in a row", "\n\n\t", "\\x0a\\x0a\\x09"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.shown, escapeControlBytes(c.text)) << c.name;
        LogText held(c.text.c_str());
        EXPECT_EQ(c.shown, held.get()) << c.name;
        // A text without control bytes is handed over itself, never copied.
        EXPECT_EQ(c.shown == c.text, held.get() == c.text.c_str()) << c.name;
    }
    EXPECT_EQ(nullptr, LogText(nullptr).get());
}

TEST(LogText, EveryByteValue) {
    for (int value = 1; value < 256; ++value) {
        const std::string text(1, static_cast<char>(value));
        const bool control = value < 0x20 || value == 0x7f;
        char hex[8];
        snprintf(hex, sizeof(hex), "\\x%02x", value);
        EXPECT_EQ(control ? std::string(hex) : text, escapeControlBytes(text)) << value;
    }
}

// Every text argument of a record is shown escaped, whatever its type; the format and the
// other values go through as they are.
TEST(LogMacros, RecordShowsTextArgumentsEscaped) {
    test::resetEvents();
    char folder[256] = "/data/log/F\n1";
    const char* file = "BRLog\t1.tmp";
    const std::string index = "/data/log/file_tree.txt";
    int64_t size = 7;

    BANDREC_LOGE("%s/%s size %lld in %s: %d%%\n", folder, file, static_cast<long long>(size),
                 index.c_str(), 3);

    auto events = test::events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("%s/%s size %lld in %s: %d%%\n", events[0].format) << "the format is kept";
    EXPECT_EQ(VTLOG_ERROR, events[0].priority);
    EXPECT_EQ("/data/log/F\\x0a1/BRLog\\x091.tmp size 7 in /data/log/file_tree.txt: 3%\n",
              events[0].text);
    EXPECT_EQ("/data/log/F\n1"s, folder) << "the caller's text is left as it was";
}

}  // namespace
}  // namespace bandrec
