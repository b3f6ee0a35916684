#include "platform/log.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bandrecrecycle/bandrecrecycle.h"
#include "support/platform_recorder.h"
#include "support/temp_log_root.h"

namespace bandrec {
namespace {

using namespace std::string_literals;

TEST(LogText, EscapesControlBytesAndBackslashes) {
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
            {"backslash", "a\\b", "a\\x5cb"},
            {"a name that reads as an escape", "a\\x0a", "a\\x5cx0a"},
            {"bytes from 0x80 up", "\x80\xc3\xa9\xff", "\x80\xc3\xa9\xff"},
            {"C1 controls",
             "\xc2\x80 \xc2\x9b"
             "2J \xc2\x9f",
             "\\xc2\\x80 \\xc2\\x9b2J \\xc2\\x9f"},
            {"beside C1", "\xc2\x7f\xc2\xa0\xc2", "\xc2\\x7f\xc2\xa0\xc2"},
            {"C1 after its lead byte", "\xc2\xc2\x85", "\xc2\\xc2\\x85"},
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
        const bool control = value < 0x20 || value == 0x7f || value == '\\';
        char hex[8];
        snprintf(hex, sizeof(hex), "\\x%02x", value);
        EXPECT_EQ(control ? std::string(hex) : text, escapeControlBytes(text)) << value;
    }
}

// "\xNN" read back as the byte NN, every other byte as itself.
std::string unescaped(const std::string& shown) {
    std::string text;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
            text += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            text += shown[i];
        }
    }
    return text;
}

// Every text of up to three bytes reads back from its escaped form as itself, so no two texts
// are shown alike; and nothing a terminal acts on is left in what is shown.
TEST(LogText, EscapedTextReadsBackToOneText) {
    const unsigned char kBytes[] = {0x01, 0x0a, 0x1b, 'x',  '0',  'a',  '\\', 0x7f,
                                    0x80, 0x9b, 0x9f, 0xa0, 0xc2, 0xc3, 0xff};
    std::vector<std::string> texts = {""};
    for (int length = 0; length < 3; ++length) {
        const size_t before = texts.size();
        for (size_t i = 0; i < before; ++i) {
            for (unsigned char byte : kBytes) texts.push_back(texts[i] + static_cast<char>(byte));
        }
    }
    for (const std::string& text : texts) {
        const std::string shown = escapeControlBytes(text);
        EXPECT_EQ(text, unescaped(shown)) << shown;
        for (size_t i = 0; i < shown.size(); ++i) {
            const auto byte = static_cast<unsigned char>(shown[i]);
            EXPECT_FALSE(isControlByte(byte)) << shown;
            EXPECT_FALSE(byte == 0xc2 && i + 1 < shown.size() &&
                         static_cast<unsigned char>(shown[i + 1]) <= 0x9f &&
                         static_cast<unsigned char>(shown[i + 1]) >= 0x80)
                    << shown;
        }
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

// The records of a run, each checked to be one line of shown text.
std::vector<std::string> runRecords() {
    std::vector<std::string> texts = test::logTexts();
    for (const std::string& text : texts) {
        for (char c : text) {
            EXPECT_FALSE(isControlByte(static_cast<unsigned char>(c)))
                    << "record holds byte " << int{static_cast<unsigned char>(c)} << ": "
                    << escapeControlBytes(text);
        }
    }
    return texts;
}

bool holds(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A trace file whose name holds a line feed and a tab, listed in its folder's index, is removed
// and its records show the name escaped: no text of a name starts a line of the log.
TEST(RunRecords, ListedFileNamedWithControlBytesIsShownEscaped) {
    test::resetEvents();
    test::TempLogRoot root;
    const std::string r = root.path();
    const std::string name = "BRLog_PS_1\nE BANDREC_CLEAR_LOG: forged\t";
    const std::string shown = "BRLog_PS_1\\x0aE BANDREC_CLEAR_LOG: forged\\x09";
    root.addFile("N1/" + name + ".dmp", 0);
    root.writeIndex("N1/file_tree.txt", {root.at("N1/" + name + ".dmp.dmp")});
    root.addFolder("RN");
    root.writeIndex("file_tree.txt", {root.at("RN")});

    recyleLogPath(r.c_str(), -1000);

    EXPECT_FALSE(root.exists("N1/" + name + ".dmp"));
    std::vector<std::string> texts = runRecords();
    EXPECT_TRUE(holds(texts, "removeFileAndGetSize Remove File:" + r + "/N1/" + shown + ".dmp"));
    for (const std::string& text : texts) {
        EXPECT_EQ(std::string::npos, text.find("forged\t")) << text;
    }
}

// An index written with CR LF: each line after the first starts with the line feed, and its
// records show it as "\x0a" in front of the path.
TEST(RunRecords, CrLfIndexLinesAreShownEscaped) {
    test::resetEvents();
    test::TempLogRoot root;
    const std::string r = root.path();
    root.addFolder("T1");
    root.addFolder("RN");
    root.writeBytes("file_tree.txt", root.at("T1") + "\r\n" + root.at("RN") + "\r\n");
    root.addFile("N1/BRLog_PS_1.dmp", 0);
    root.addFile("N1/BRLog_PS_2.dmp", 0);
    root.writeBytes("N1/file_tree.txt", root.at("N1/BRLog_PS_1.dmp.dmp") + "\r\n" +
                                                root.at("N1/BRLog_PS_2.dmp.dmp") + "\r\n");

    recyleLogPath(r.c_str(), -1000);

    std::vector<std::string> texts = runRecords();
    EXPECT_TRUE(holds(
            texts, "mTreeFolderArray size 2.after deleted 1, mRunning folder \\x0a" + r + "/RN"));
    // The folder index's second line, refused since it does not start with the root.
    EXPECT_TRUE(
            holds(texts, "Refuse to remove \\x0a" + r + "/N1/BRLog_PS_2.dmp: outside log root"));
}

// While a redirect lives, a record of any length goes whole to its sink, escaped as the platform
// would show it, and nothing to the platform; after it, to the platform again.
TEST(RecordRedirect, SendsWholeRecordsToTheSinkOnly) {
    struct Kept : RecordSink {
        std::vector<std::string> texts;
        std::vector<int> priorities;
        void write(int priority, const char* text) override {
            priorities.push_back(priority);
            texts.push_back(text);
        }
    } sink;
    const std::string shortPath = "/r/a\nb";
    const std::string longPath = std::string(600, 'x') + "\t";
    test::resetEvents();
    {
        RecordRedirect redirect(&sink);
        BANDREC_LOGE("remove %s failed, errno=%d", shortPath.c_str(), 13);
        BANDREC_LOGD("clearLogs Remove File:%s.", longPath.c_str());
    }
    EXPECT_EQ(0u, test::events().size());
    EXPECT_EQ((std::vector<int>{VTLOG_ERROR, VTLOG_DEBUG}), sink.priorities);
    EXPECT_EQ(
            (std::vector<std::string>{"remove /r/a\\x0ab failed, errno=13",
                                      "clearLogs Remove File:" + std::string(600, 'x') + "\\x09."}),
            sink.texts);
    BANDREC_LOGI("Clean brlog size is %d M", 11);
    EXPECT_EQ(2u, sink.texts.size());
    EXPECT_EQ((std::vector<std::string>{"Clean brlog size is 11 M"}), test::logTexts());
}

}  // namespace
}  // namespace bandrec
