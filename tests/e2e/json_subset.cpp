/*
 * Parses JSON text by recursive descent into JsonValue trees, compares them, and writes them back
 * as text. ParseJson clears the output and runs a Reader over the text. Value looks at the first
 * character of each value and recurses into arrays and objects, String decodes escapes, and Space
 * skips whitespace between tokens. A failing step stores its message in the reader, and Document
 * adds the byte offset. JsonContains walks objects member by member and compares anything else
 * whole through SameValue, while JsonToText prints a value on one line with its members in map
 * order.
 */
#include "json_subset.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace kavrin::test {

namespace {

class Reader {
public:
    // Keeps a reference to the text, so the string must outlive the reader; in ParseJson the
    // caller's string does.
    explicit Reader(const std::string& text) : text_(text) {}

    // Success needs exactly one value followed only by whitespace; "[1] x" parses the array, then
    // fails with "text after the document at byte 4".
    bool Document(JsonValue& out, std::string& error) {
        if (!Value(out, 0)) {
            error = error_ + " at byte " + std::to_string(position_);
            return false;
        }
        Space();
        if (position_ != text_.size()) {
            error = "text after the document at byte " + std::to_string(position_);
            return false;
        }
        return true;
    }

private:
    void Space() {
        while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_]))) ++position_;
    }
    // Returns false so callers can write return Fail(...); the message gets its byte offset later,
    // in Document.
    bool Fail(const char* what) {
        error_ = what;
        return false;
    }
    // Consumes the word only on an exact match; compare stops at the end of the text, so a short
    // tail just fails to match.
    bool Literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        if (text_.compare(position_, n, word) != 0) return false;
        position_ += n;
        return true;
    }
    bool String(std::string& out) {
        ++position_;  // opening quote
        while (position_ < text_.size()) {
            char c = text_[position_++];
            if (c == '"') return true;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (position_ >= text_.size()) break;
            char e = text_[position_++];
            switch (e) {
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'u': {
                    if (position_ + 4 > text_.size()) return Fail("short \\u escape");
                    // The next four characters are read as hex and always skipped as a unit.
                    unsigned code = std::strtoul(text_.substr(position_, 4).c_str(), nullptr, 16);
                    position_ += 4;
                    if (code < 0x80) {
                        out.push_back(static_cast<char>(code));
                    } else if (code < 0x800) {
                        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
                        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
                    } else {
                        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
                        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
                    }
                    break;
                }
                default: out.push_back(e); break;
            }
        }
        return Fail("string without its closing quote");
    }
    // Depth grows by one per nested array or object; past 64 levels the parse stops, which bounds
    // the recursion.
    bool Value(JsonValue& out, int depth) {
        if (depth > 64) return Fail("nested too deeply");
        Space();
        if (position_ >= text_.size()) return Fail("value missing");
        char c = text_[position_];
        if (c == '{') {
            out.kind = JsonValue::Kind::Object;
            ++position_;
            Space();
            // "{}" ends here; otherwise members follow, separated by commas. A repeated name
            // parses again into the same map entry.
            if (position_ < text_.size() && text_[position_] == '}') return ++position_, true;
            while (true) {
                Space();
                if (position_ >= text_.size() || text_[position_] != '"') return Fail("member name expected");
                std::string name;
                if (!String(name)) return false;
                Space();
                if (position_ >= text_.size() || text_[position_] != ':') return Fail("':' expected");
                ++position_;
                if (!Value(out.members[name], depth + 1)) return false;
                Space();
                if (position_ < text_.size() && text_[position_] == ',') {
                    ++position_;
                    continue;
                }
                if (position_ < text_.size() && text_[position_] == '}') return ++position_, true;
                return Fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            out.kind = JsonValue::Kind::Array;
            ++position_;
            Space();
            if (position_ < text_.size() && text_[position_] == ']') return ++position_, true;
            while (true) {
                // Each item is appended first so that Value fills it in place.
                out.items.emplace_back();
                if (!Value(out.items.back(), depth + 1)) return false;
                Space();
                if (position_ < text_.size() && text_[position_] == ',') {
                    ++position_;
                    continue;
                }
                if (position_ < text_.size() && text_[position_] == ']') return ++position_, true;
                return Fail("',' or ']' expected");
            }
        }
        if (c == '"') {
            out.kind = JsonValue::Kind::String;
            return String(out.text);
        }
        if (Literal("true")) return out.kind = JsonValue::Kind::Boolean, out.boolean = true, true;
        // Leaves boolean at its default false, which holds because ParseJson starts from a fresh
        // value.
        if (Literal("false")) return out.kind = JsonValue::Kind::Boolean, true;
        if (Literal("null")) return out.kind = JsonValue::Kind::Null, true;
        // Anything else goes to strtod, which stops at the first character it cannot take; if it
        // reads nothing, the value is missing.
        const char* start = text_.c_str() + position_;
        char* end = nullptr;
        double v = std::strtod(start, &end);
        if (end == start) return Fail("value expected");
        position_ += static_cast<size_t>(end - start);
        out.kind = JsonValue::Kind::Number;
        out.number = v;
        return true;
    }

    const std::string& text_;
    size_t position_ = 0;
    std::string error_;
};

bool SameValue(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case JsonValue::Kind::Null: return true;
        case JsonValue::Kind::Boolean: return a.boolean == b.boolean;
        // NaN counts as equal to NaN, so a value holding NaN still matches itself.
        case JsonValue::Kind::Number: return a.number == b.number || (std::isnan(a.number) && std::isnan(b.number));
        case JsonValue::Kind::String: return a.text == b.text;
        case JsonValue::Kind::Array:
            if (a.items.size() != b.items.size()) return false;
            for (size_t i = 0; i < a.items.size(); ++i)
                if (!SameValue(a.items[i], b.items[i])) return false;
            return true;
        case JsonValue::Kind::Object:
            // With equal sizes, finding each of a's keys in b with an equal value means both key
            // sets are the same.
            if (a.members.size() != b.members.size()) return false;
            for (const auto& [k, v] : a.members) {
                auto it = b.members.find(k);
                if (it == b.members.end() || !SameValue(v, it->second)) return false;
            }
            return true;
    }
    return false;
}

}  // namespace

// Resetting first drops anything left in out from an earlier parse.
bool ParseJson(const std::string& text, JsonValue& out, std::string& error) {
    out = JsonValue();
    return Reader(text).Document(out, error);
}

// Only where both sides are objects may actual have extra members; {"a":1,"b":2} contains {"a":1},
// but [1,2] does not contain [1]. Each level adds "/name" to path, and a missing key also adds "
// (missing)".
bool JsonContains(const JsonValue& actual, const JsonValue& expected, std::string& path) {
    if (expected.kind == JsonValue::Kind::Object && actual.kind == JsonValue::Kind::Object) {
        for (const auto& [k, v] : expected.members) {
            auto it = actual.members.find(k);
            if (it == actual.members.end()) {
                path += "/" + k + " (missing)";
                return false;
            }
            std::string inner = path + "/" + k;
            if (!JsonContains(it->second, v, inner)) {
                path = inner;
                return false;
            }
        }
        return true;
    }
    return SameValue(actual, expected);
}

std::string JsonToText(const JsonValue& v) {
    std::ostringstream s;
    switch (v.kind) {
        case JsonValue::Kind::Null: return "null";
        case JsonValue::Kind::Boolean: return v.boolean ? "true" : "false";
        // Seventeen significant digits let a double read back as the same value; 5 still prints as
        // "5".
        case JsonValue::Kind::Number: s.precision(17); s << v.number; return s.str();
        // The text is written between quotes without escaping.
        case JsonValue::Kind::String: return "\"" + v.text + "\"";
        case JsonValue::Kind::Array: {
            std::string out = "[";
            for (size_t i = 0; i < v.items.size(); ++i) out += (i ? ", " : "") + JsonToText(v.items[i]);
            return out + "]";
        }
        case JsonValue::Kind::Object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [k, m] : v.members) {
                out += (first ? "\"" : ", \"") + k + "\": " + JsonToText(m);
                first = false;
            }
            return out + "}";
        }
    }
    return "";
}

}  // namespace kavrin::test
