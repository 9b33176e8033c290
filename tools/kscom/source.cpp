/*
 * Turns a script file's raw bytes into lines in the title's code page: SourceToCodePage normalises
 * the encoding and reports bad lines, then SplitLines cuts the result. Both count lines the same
 * way, so the line numbers passed to the report match the lines the compiler sees later.
 */
#include "source.h"

#include <algorithm>

#include "formats/dbcs.h"
#include "platform/platform.h"

namespace kavrin::kscom {

bool IsUtf8(const std::string& bytes) {
    size_t i = 0, n = bytes.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        if (c < 0x80) extra = 0;
        else if (c >= 0xC2 && c <= 0xDF) extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3;
        else return false;
        // A sequence cut off by the end fails: for `\xE3\x81`, n is 2, extra is 2, and 0 + 2 >= 2.
        if (i + extra >= n && extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::string SourceToCodePage(const std::string& bytes, int codePage, const LineErrorReport& report) {
    std::string text = bytes;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    // Lines holding a NUL are reported by 1-based number, then each NUL becomes a blank so the
    // rest of the file still compiles.
    if (text.find('\0') != std::string::npos) {
        std::vector<std::string> lines = SplitLines(text);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find('\0') != std::string::npos) report(static_cast<int>(i + 1), "a NUL byte in the line");
        std::replace(text.begin(), text.end(), '\0', ' ');
    }
    if (!IsUtf8(text)) return text;  // in the code page already
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Pure ASCII is returned unconverted.
    if (ascii) return text;
    std::string converted = platform::FromUtf8(text, codePage);
    // Characters without a form in the code page come back as '?': find the lines that hold one.
    if (std::count(converted.begin(), converted.end(), '?') != std::count(text.begin(), text.end(), '?')) {
        std::vector<std::string> original = SplitLines(text);
        for (size_t i = 0; i < original.size(); ++i) {
            std::string line = platform::FromUtf8(original[i], codePage);
            if (std::count(line.begin(), line.end(), '?') != std::count(original[i].begin(), original[i].end(), '?'))
                report(static_cast<int>(i + 1), "character without a code page " + std::to_string(codePage) + " form");
        }
    }
    return converted;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            // CR LF counts as one line end, so `a\r\nb` gives two lines, not three.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current.push_back(c);
        }
    }
    // A final line without a line end is kept, and a trailing line end adds no empty line.
    if (!current.empty()) lines.push_back(current);
    return lines;
}

}  // namespace kavrin::kscom
