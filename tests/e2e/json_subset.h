// A small JSON reader for test expectations: parses a document and tells whether one is contained in another.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kavrin::test {

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // strings
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;
};

// False (with a reason) for malformed text.
bool ParseJson(const std::string& text, JsonValue& out, std::string& error);
// Whether every member of `expected` is in `actual` with the same value (objects recursively; arrays and
// scalars compared whole). `path` collects where the first difference is.
bool JsonContains(const JsonValue& actual, const JsonValue& expected, std::string& path);
std::string JsonToText(const JsonValue& value);

}  // namespace kavrin::test
