// Script source files: reading, the encoding (UTF-8 or code page 932) and source errors.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrin::kscom {

// A source error: reported as "file:line: message"; the compiler goes on with the next line.
struct SourceError : std::runtime_error {
    SourceError(std::string file_, int line_, const std::string& message)
        : std::runtime_error(message), file(std::move(file_)), line(line_) {}
    std::string file;
    int line;
};

struct SourceFile {
    std::string name;        // file name as given to the compiler (UTF-8), used in messages
    std::string storedName;  // the name kept in the script list, code page 932
    std::vector<std::string> lines;  // in `codePage`, without line ends
    int codePage = 936;              // of the title's texts: 932 or 936
};

// True when the bytes are well-formed UTF-8 (ASCII included).
bool IsUtf8(const std::string& bytes);
// Converts source bytes to the title's code page (932 or 936): UTF-8 (with or without a byte-order mark) is
// converted, anything else is taken as that code page already. Each line that cannot be converted (a character
// without a form in the code page, a NUL byte) goes to `report` (line, message); the text is still returned,
// with '?' and blanks in their place, so that the rest of the file is checked too.
using LineErrorReport = std::function<void(int line, const std::string& message)>;
std::string SourceToCodePage(const std::string& bytes, int codePage, const LineErrorReport& report);
// Splits into lines (LF, CR LF or CR ends a line).
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace kavrin::kscom
