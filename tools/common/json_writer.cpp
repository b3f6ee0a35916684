#include "common/json_writer.h"
#include "fs/units.h"

#include <json/writer.h>
#include <stdio.h>

namespace bandrec::tools {
namespace {

const Json::StreamWriterBuilder& scalarWriter() {
    static const Json::StreamWriterBuilder kWriter = [] {
        Json::StreamWriterBuilder writer;
        // An empty indentation makes libjsoncpp add no line breaks, so a scalar fits after its
        // key.
        writer["indentation"] = "";
        writer["emitUTF8"] = true;
        writer["precision"] = 1;
        writer["precisionType"] = "decimal";
        return writer;
    }();
    return kWriter;
}

// The length of the well-formed UTF-8 sequence that starts `text` at `i`, or 0 when none does:
// an encoded surrogate (ED A0 to ED BF), an overlong form (C0, C1, E0 80 to E0 9F, F0 80 to
// F0 8F), a code point past U+10FFFF (F4 90 up, F5 to FF), a lone continuation byte or a cut
// sequence is none, as Unicode's table of well-formed byte sequences has it.
size_t utf8Length(const std::string& text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return 1;
    const size_t length = lead >= 0xf5   ? 0
                          : lead >= 0xf0 ? 4
                          : lead >= 0xe0 ? 3
                          : lead >= 0xc2 ? 2
                                         : 0;
    if (length == 0 || i + length > text.size()) return 0;
    // The second byte's range narrows after four lead bytes.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 0;
    }
    return length;
}

// Whether the sequence at `i`, of `length` bytes, is a character that JSON may hold raw but a
// terminal acts on: DEL, which libjsoncpp leaves raw, and the C1 controls U+0080 to U+009F.
bool isRawControl(const std::string& text, size_t i, size_t length) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (length == 1) return lead == 0x7f;
    return length == 2 && lead == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
}

// A string of whole UTF-8 sequences as libjsoncpp writes it, without its quotes.
std::string quotedRun(const std::string& run) {
    if (run.empty()) return run;
    const std::string quoted = Json::writeString(scalarWriter(), Json::Value(run));
    return quoted.substr(1, quoted.size() - 2);
}

// The first line stays put because it follows the key. Line breaks inside strings are already
// escaped, so each one found here is layout.
std::string indentLines(const std::string& text, size_t indent) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out.append(indent, ' ');
    }
    return out;
}

}  // namespace

std::string jsonString(const std::string& text) {
    // libjsoncpp writes valid UTF-8 as it is and escapes what JSON must. A byte outside UTF-8,
    // which it would turn into U+FFFD, becomes \u00XX, the code point of its value; DEL and the
    // C1 controls, which it leaves raw, become \u00XX of their code point.
    std::string out = "\"";
    std::string run;
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8Length(text, i);
        if (length > 0 && !isRawControl(text, i, length)) {
            run.append(text, i, length);
            i += length;
            continue;
        }
        out += quotedRun(run);
        run.clear();
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A C1 control is written as its code point, the byte that follows C2.
        const unsigned codePoint = length == 2 ? static_cast<unsigned char>(text[i + 1]) : c;
        char escaped[8];
        snprintf(escaped, sizeof(escaped), "\\u%04x", codePoint);
        out += escaped;
        i += length > 0 ? length : 1;
    }
    return out + quotedRun(run) + "\"";
}

JsonObject& JsonObject::add(const std::string& key, const Json::Value& scalar) {
    mMembers.emplace_back(key, scalar.isString() ? jsonString(scalar.asString())
                                                 : Json::writeString(scalarWriter(), scalar));
    mBlocks.push_back(false);
    return *this;
}

JsonObject& JsonObject::add(const std::string& key, const std::string& text) {
    mMembers.emplace_back(key, jsonString(text));
    mBlocks.push_back(false);
    return *this;
}

// Without this overload a literal would pick the bool one, since pointer to bool is a standard
// conversion and beats the one to std::string.
JsonObject& JsonObject::add(const std::string& key, const char* text) {
    return add(key, std::string(text));
}

JsonObject& JsonObject::add(const std::string& key, int64_t number) {
    return add(key, Json::Value(Json::Int64(number)));
}

JsonObject& JsonObject::add(const std::string& key, bool flag) {
    return add(key, Json::Value(flag));
}

JsonObject& JsonObject::addTenths(const std::string& key, int64_t tenths) {
    // Through libjsoncpp's decimal writer, which keeps one digit after the point.
    return add(key, Json::Value(static_cast<double>(tenths) / kTenthMPerM));
}

JsonObject& JsonObject::add(const std::string& key, const JsonObject& object, bool block) {
    // A block is rendered here at indent 0; the enclosing block() shifts it later, once per level.
    mMembers.emplace_back(key, block ? object.block() : object.line());
    mBlocks.push_back(block);
    return *this;
}

JsonObject& JsonObject::add(const std::string& key, const std::vector<JsonObject>& objects) {
    std::string text = "[";
    for (size_t i = 0; i < objects.size(); ++i) {
        text += (i == 0 ? "\n  " : ",\n  ") + objects[i].line();
    }
    text += objects.empty() ? "]" : "\n]";
    mMembers.emplace_back(key, text);
    mBlocks.push_back(true);
    return *this;
}

std::string JsonObject::line() const {
    std::string out = "{";
    for (size_t i = 0; i < mMembers.size(); ++i) {
        out += (i == 0 ? "" : ", ") + jsonString(mMembers[i].first) + ": " + mMembers[i].second;
    }
    return out + "}";
}

std::string JsonObject::block(size_t indent) const {
    const std::string pad(indent + 2, ' ');
    std::string out = "{";
    for (size_t i = 0; i < mMembers.size(); ++i) {
        const std::string& value = mMembers[i].second;
        // At indent 0 a nested block's own members, already two blanks in, move by two more and
        // land at column four.
        out += (i == 0 ? "\n" : ",\n") + pad + jsonString(mMembers[i].first) + ": " +
               (mBlocks[i] ? indentLines(value, indent + 2) : value);
    }
    return out + (mMembers.empty() ? "}" : "\n" + std::string(indent, ' ') + "}");
}

}  // namespace bandrec::tools
