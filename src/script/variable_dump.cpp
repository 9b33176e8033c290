/*
 * Writes the script variables as JSON for inspection. VariableDumpJson walks entries from
 * kSystemVariableCount up and skips untyped ones. It builds an object keyed by variable number
 * that holds the type, up to 8 dimension sizes and elementCount values. WriteVariableDump saves
 * that text to a file.
 */
#include "script/variable_dump.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/engine.h"
#include "script/variables.h"

namespace kavrin {

namespace {

void AppendJsonText(std::string& out, const std::string& utf8) {
    out += '"';
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void AppendReal(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";  // JSON has no infinities or NaN
        return;
    }
    // The shortest text that reads back as the same double.
    char text[40];
    // 3.0 prints as "3" and gets ".0" added, while 1e+20 and 0.5 are left as they are.
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string_view written(text, error == std::errc() ? static_cast<size_t>(end - text) : 0);
    out += written;
    // Keep reals recognisable as reals.
    if (written.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

std::string VariableDumpJson(const Engine& engine) {
    std::string out = "{";
    bool first = true;
    const auto& entries = engine.variables.entries;
    for (size_t number = kSystemVariableCount; number < entries.size(); ++number) {
        const Variable& v = entries[number];
        if (v.type == kTypeNone) continue;
        out += first ? "\n" : ",\n";
        first = false;
        out += "  \"" + std::to_string(number) + "\": {\"type\": ";
        out += v.type == kTypeInteger ? "\"int\"" : v.type == kTypeReal ? "\"real\"" : "\"str\"";
        out += ", \"dims\": [";
        for (int i = 0; i < v.dimensionCount && i < 8; ++i) {
            if (i) out += ", ";
            out += std::to_string(v.dimensions[i]);
        }
        out += "], \"values\": [";
        // Elements beyond the stored vector print as 0, 0.0 or "", so each array has exactly
        // elementCount entries.
        for (int64_t i = 0; i < v.elementCount; ++i) {
            if (i) out += ", ";
            if (v.type == kTypeInteger) {
                out += std::to_string(static_cast<uint64_t>(i) < v.integers.size() ? v.integers[i] : 0);
            } else if (v.type == kTypeReal) {
                AppendReal(out, static_cast<uint64_t>(i) < v.reals.size() ? v.reals[i] : 0.0);
            } else {
                const std::string empty;
                const std::string& text = static_cast<uint64_t>(i) < v.strings.size() ? v.strings[i] : empty;
                // Text is converted from the configured code page to UTF-8 before escaping.
                AppendJsonText(out, platform::ToUtf8(text, engine.options.codePage));
            }
        }
        out += "]}";
    }
    // With no variable to list, the dump is "{}" followed by a newline.
    out += first ? "}\n" : "\n}\n";
    return out;
}

bool WriteVariableDump(const Engine& engine, const std::string& path) {
    std::string json = VariableDumpJson(engine);
    // Binary mode writes the newlines unchanged.
    FILE* file = std::fopen(path.c_str(), "wb");
    // A failed open or a short write closes the file, prints to stderr and returns false; a
    // failing fclose also returns false but prints nothing.
    if (!file || std::fwrite(json.data(), 1, json.size(), file) != json.size()) {
        if (file) std::fclose(file);
        std::fprintf(stderr, "kavrin: cannot write the variable dump %s\n", path.c_str());
        return false;
    }
    return std::fclose(file) == 0;
}

}  // namespace kavrin
