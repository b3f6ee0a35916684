// One JSON writer for the tools' documents, on libjsoncpp. Members come out in the order they
// are added, the order docs/tools.md documents; each scalar is written by libjsoncpp.
#ifndef BANDREC_TOOLS_COMMON_JSON_WRITER_H
#define BANDREC_TOOLS_COMMON_JSON_WRITER_H

#include <json/value.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace bandrec::tools {

// `text` as a JSON string. Paths are bytes: every well-formed UTF-8 sequence stays as it is; a
// byte that is not part of one (a lone continuation byte, a cut sequence, an encoded surrogate, an
// overlong form, a code point past U+10FFFF) becomes \u00XX, the code point of the same number;
// control characters (C0, DEL and C1) become \u00XX of their code point. The document is then
// valid UTF-8 that every JSON reader takes, it stays on its lines, and nothing in it is a
// terminal's command.
std::string jsonString(const std::string& text);

class JsonObject {
  public:
    // A string, a number, a boolean or null.
    JsonObject& add(const std::string& key, const Json::Value& scalar);
    JsonObject& add(const std::string& key, const std::string& text);
    JsonObject& add(const std::string& key, const char* text);
    JsonObject& add(const std::string& key, int64_t number);
    JsonObject& add(const std::string& key, int number) { return add(key, int64_t{number}); }
    JsonObject& add(const std::string& key, bool flag);
    // A number with one decimal, as "18.5".
    JsonObject& addTenths(const std::string& key, int64_t tenths);
    // A nested object: on one line, or one member per line when `block`.
    JsonObject& add(const std::string& key, const JsonObject& object, bool block = false);
    // An array of objects, one per line.
    JsonObject& add(const std::string& key, const std::vector<JsonObject>& objects);

    // {"a": 1, "b": 2}
    std::string line() const;
    // The object with one member per line, indented by `indent` blanks more than its braces.
    std::string block(size_t indent = 0) const;
    // The whole document: the block and a final newline.
    std::string document() const { return block() + "\n"; }

  private:
    // Each member's key and the text of its value, which may span lines.
    std::vector<std::pair<std::string, std::string>> mMembers;
    // Whether a member's value is a block whose lines are indented with the object's.
    std::vector<bool> mBlocks;
};

}  // namespace bandrec::tools

#endif  // BANDREC_TOOLS_COMMON_JSON_WRITER_H
