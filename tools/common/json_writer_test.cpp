#include "common/json_writer.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>

namespace bandrec::tools {
namespace {

// Parses `text` with libjsoncpp's strict reader; answers false for a document that is not JSON.
bool parses(const std::string& text, Json::Value* value) {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), value, &errors);
}

// Paths are bytes: well-formed UTF-8 sequences stay, other bytes and control characters are
// escaped, and what comes out is a JSON string that reads back as the code points of the bytes.
TEST(JsonWriter, StringsKeepUtf8AndEscapeEveryOtherByte) {
    static const struct {
        const char* text;
        const char* json;
        const char* readBack;  // the string a JSON reader gets, as UTF-8
    } kCases[] = {
            {"/plain/root", "\"/plain/root\"", "/plain/root"},
            {"/q\"b\\s", "\"/q\\\"b\\\\s\"", "/q\"b\\s"},
            {"/c\x01\x1f\x7f", "\"/c\\u0001\\u001f\\u007f\"", "/c\x01\x1f\x7f"},
            {"/l\nt\t", "\"/l\\nt\\t\"", "/l\nt\t"},
            {"/\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"/\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
             "/\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
            {"/\xff\xc3", "\"/\\u00ff\\u00c3\"", "/\xc3\xbf\xc3\x83"},
            {"/a\xe2\x82z", "\"/a\\u00e2\\u0082z\"", "/a\xc3\xa2\xc2\x82z"},
            {"\xc0\xaf", "\"\\u00c0\\u00af\"", "\xc3\x80\xc2\xaf"},
            {"/s\xed\xa0\x80", "\"/s\\u00ed\\u00a0\\u0080\"", "/s\xc3\xad\xc2\xa0\xc2\x80"},
            {"\xed\x9f\xbf", "\"\xed\x9f\xbf\"", "\xed\x9f\xbf"},
            {"\xe0\x80\xaf", "\"\\u00e0\\u0080\\u00af\"", "\xc3\xa0\xc2\x80\xc2\xaf"},
            {"\xe0\xa0\x80", "\"\xe0\xa0\x80\"", "\xe0\xa0\x80"},
            {"\xf0\x8f\xbf\xbf", "\"\\u00f0\\u008f\\u00bf\\u00bf\"",
             "\xc3\xb0\xc2\x8f\xc2\xbf\xc2\xbf"},
            {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\"", "\xf4\x8f\xbf\xbf"},
            {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\"",
             "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
            {"\xf5\x80", "\"\\u00f5\\u0080\"", "\xc3\xb5\xc2\x80"},
            {"\x80x\xbf", "\"\\u0080x\\u00bf\"", "\xc2\x80x\xc2\xbf"},
            {"c1 \xc2\x9b\xc2\x85\xc2\xa0", "\"c1 \\u009b\\u0085\xc2\xa0\"",
             "c1 \xc2\x9b\xc2\x85\xc2\xa0"},
            {"", "\"\"", ""},
    };
    for (const auto& c : kCases) {
        const std::string json = jsonString(c.text);
        EXPECT_EQ(c.json, json) << c.json;
        Json::Value value;
        ASSERT_TRUE(parses("[" + json + "]", &value)) << json;
        EXPECT_EQ(c.readBack, value[0].asString()) << c.json;
    }
}

// Members come out in the order they were added, whatever their names; nested objects on one
// line or as a block, arrays of objects one per line.
TEST(JsonWriter, KeepsTheOrderMembersWereAddedIn) {
    JsonObject inner;
    inner.add("z", 1).add("a", 2);
    std::vector<JsonObject> items = {JsonObject().add("y", true), JsonObject().add("b", "x")};
    JsonObject block;
    block.add("m", Json::Value()).add("c", inner);
    const std::string document = JsonObject()
                                         .add("zeta", -5)
                                         .add("alpha", std::string("\xff"))
                                         .addTenths("seconds", 185)
                                         .addTenths("whole", 180)
                                         .add("inner", inner)
                                         .add("items", items)
                                         .add("none", std::vector<JsonObject>())
                                         .add("block", block, true)
                                         .document();
    EXPECT_EQ(
            "{\n"
            "  \"zeta\": -5,\n"
            "  \"alpha\": \"\\u00ff\",\n"
            "  \"seconds\": 18.5,\n"
            "  \"whole\": 18.0,\n"
            "  \"inner\": {\"z\": 1, \"a\": 2},\n"
            "  \"items\": [\n"
            "    {\"y\": true},\n"
            "    {\"b\": \"x\"}\n"
            "  ],\n"
            "  \"none\": [],\n"
            "  \"block\": {\n"
            "    \"m\": null,\n"
            "    \"c\": {\"z\": 1, \"a\": 2}\n"
            "  }\n"
            "}\n",
            document);
    Json::Value value;
    ASSERT_TRUE(parses(document, &value));
    EXPECT_EQ(18.5, value["seconds"].asDouble());
    EXPECT_EQ(2, value["block"]["c"]["a"].asInt());
}

}  // namespace
}  // namespace bandrec::tools
