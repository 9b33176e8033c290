/*
 * Parses the compiler's command table from a line-based text file and answers name lookups on it.
 * ParseCommandTable reads "cmd", "errtext" and "key" lines into a CommandTable, skipping blank
 * lines and lines whose first word starts with '#'. It stops at the first malformed line with a
 * "line N: ..." message. Every command slot must be filled exactly once, and command names must be
 * unique under ASCII case folding. Find and FindArgument use the same case-insensitive comparison
 * as the parser's duplicate check, so a name that passed parsing is found again however the script
 * spells its case. BuiltInCommandText hands out the table text compiled into the program.
 */
#include "command_table.h"

#include <cstdlib>
#include <sstream>

namespace kavrin::kscom {

namespace {

// The included file supplies the literal text of the built-in table; the semicolon after the
// include ends this declaration.
const char kBuiltInTable[] =
#include "commands_table.inc"
    ;

// Compares ASCII letters without regard to case by folding lowercase to uppercase; other bytes
// must match exactly, and different lengths never match.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Base 0 lets strtol take decimal, "0x" hex or leading-zero octal, so "0x1A" gives 26. The whole
// word must be consumed, so "12a" fails. An empty word fails before strtol, since an empty string
// would otherwise pass as zero.
bool ParseNumber(const std::string& word, long min, long max, long& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    out = std::strtol(word.c_str(), &end, 0);
    return *end == '\0' && out >= min && out <= max;
}

// Reads NAME or NAME:KIND[CLASS]. For example, "count:n3" gives name "count", kind numeric and
// check class 3, while "count" alone keeps the defaults (numeric, class 0). An empty name, an
// empty kind, a kind letter other than n, s or r, or a class outside 0..26 fails.
bool ParseArgument(const std::string& word, ArgumentSpec& out) {
    size_t colon = word.find(':');
    out.name = word.substr(0, colon);
    if (out.name.empty()) return false;
    if (colon == std::string::npos) return true;
    std::string kindText = word.substr(colon + 1);
    if (kindText.empty()) return false;
    switch (kindText[0]) {
        case 'n': out.kind = kNumeric; break;
        case 's': out.kind = kString; break;
        case 'r': out.kind = kRaw; break;
        default: return false;
    }
    if (kindText.size() > 1) {
        long check = 0;
        if (!ParseNumber(kindText.substr(1), 0, 26, check)) return false;
        out.checkClass = static_cast<uint8_t>(check);
    }
    return true;
}

}  // namespace

// A name read from a table line is never empty, so the empty names of slots not yet filled do not
// match during parsing.
int CommandTable::Find(std::string_view name) const {
    for (int i = 0; i < kCommandSlots; ++i)
        if (SameName(commands[i].name, name)) return i;
    return -1;
}

int CommandTable::FindArgument(int command, std::string_view name) const {
    // An out-of-range command number gives -1 rather than indexing past the array.
    if (command < 0 || command >= kCommandSlots) return -1;
    const auto& args = commands[command].arguments;
    for (size_t i = 0; i < args.size(); ++i)
        if (SameName(args[i].name, name)) return static_cast<int>(i);
    return -1;
}

std::optional<CommandTable> ParseCommandTable(std::string_view text, std::string& error) {
    CommandTable table;
    std::array<bool, kCommandSlots> seen{};
    std::istringstream in{std::string(text)};
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& message) {
        error = "line " + std::to_string(lineNumber) + ": " + message;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        std::istringstream words(line);
        std::string keyword;
        // A blank line fails the extraction and is skipped, which also keeps keyword[0] from
        // reading an empty string.
        if (!(words >> keyword) || keyword[0] == '#') continue;
        std::string numberWord;
        long number = 0;
        if (keyword == "cmd") {
            std::string name;
            if (!(words >> numberWord >> name) || !ParseNumber(numberWord, 0, kCommandSlots - 1, number))
                return fail("expected: cmd NUMBER NAME ARGUMENTS");
            // The duplicate checks run before the slot is marked and named, so an error leaves no
            // partial entry to confuse later lookups.
            if (seen[number]) return fail("command slot given twice");
            if (table.Find(name) >= 0) return fail("command name given twice: " + name);
            seen[number] = true;
            CommandSpec& command = table.commands[number];
            command.name = name;
            std::string word;
            while (words >> word) {
                ArgumentSpec argument;
                if (!ParseArgument(word, argument)) return fail("bad argument: " + word);
                command.arguments.push_back(argument);
            }
            // The count is checked only after every argument has been read; a line with too many
            // arguments fails as a whole.
            if (command.arguments.size() > 95) return fail("more than 95 arguments");
        } else if (keyword == "errtext") {
            if (!(words >> numberWord) || !ParseNumber(numberWord, 0, kErrorTexts - 1, number))
                return fail("expected: errtext NUMBER TEXT");
            std::string rest;
            // The text is the rest of the line after leading whitespace, so it may contain spaces.
            // A repeated errtext number overwrites the earlier text.
            std::getline(words >> std::ws, rest);
            table.errorTexts[number] = rest;
        } else if (keyword == "key") {
            std::string codeWord;
            long code = 0;
            if (!(words >> numberWord >> codeWord) ||
                !ParseNumber(numberWord, kFirstKeyNumber, kFirstKeyNumber + kKeyTableSize - 1, number) ||
                !ParseNumber(codeWord, 0, 255, code))
                return fail("expected: key NUMBER VK NAME");
            // Key numbers run from kFirstKeyNumber upward and are stored from index 0. For
            // example, "key 90 13" stores 13 in keys[9]. Any words after the code are not read.
            table.keys[number - kFirstKeyNumber] = static_cast<uint8_t>(code);
        } else {
            return fail("unknown keyword " + keyword);
        }
    }
    for (int i = 0; i < kCommandSlots; ++i) {
        if (!seen[i]) {
            lineNumber = 0;
            return fail("command slot " + std::to_string(i) + " missing");
        }
    }
    return table;
}

// The view ends at the array's terminating NUL.
std::string_view BuiltInCommandText() { return kBuiltInTable; }

}  // namespace kavrin::kscom
