/*
 * ReadRegistryFile turns the file's bytes into UTF-8 text, picks one of three formats from the
 * first line and hands the rest to a Parser, which walks it line by line. Section lines decide
 * whether the following value lines belong to the wanted key. Value lines are unquoted, decoded by
 * their data prefix and appended to the lookup. A name seen again, or given the data "-", flags
 * its earlier entry as removed, and removed entries are dropped in one compaction after the last
 * line. FindRegistryValue and RegistryValueBytes then read the finished lookup.
 */
#include "system/registry_file.h"

#include <algorithm>
#include <unordered_map>

#include "formats/work_count.h"
#include "platform/platform.h"

namespace kavrin {

namespace {

// Regedit4 keeps the bytes of hex string values as 8-bit text, while the other two hold them as
// UTF-16LE. Only Wine uses the full escape set and str() values, and only Wine writes keys
// relative to a root.
enum class Format { Regedit4, Regedit5, Wine };

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    CountWork(Work::RegistryFile);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// `key` lies below `wanted`: `wanted` followed by a backslash starts it.
bool KeyBelow(std::string_view key, std::string_view wanted) {
    // The length test leaves room for the separator, so "A\B" is below "A", but "AB" and "A"
    // itself are not.
    return key.size() > wanted.size() && key[wanted.size()] == '\\' && SameName(key.substr(0, wanted.size()), wanted);
}

void AppendUtf8(std::string& out, uint32_t c) {
    // Values beyond U+10FFFF and lone surrogate code points are written as U+FFFD. For example,
    // U+00E9 takes the two-byte branch and gives 0xC3 0xA9.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 code units to UTF-8; a surrogate without its partner becomes U+FFFD.
class Utf16Writer {
public:
    explicit Utf16Writer(std::string& out) : out_(out) {}
    // A high surrogate is held until the next unit: a following low surrogate combines with it,
    // and anything else first flushes it as U+FFFD. For example, D83D then DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    void Unit(uint32_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            Flush();
            high_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (high_) AppendUtf8(out_, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
            else AppendUtf8(out_, 0xFFFD);
            high_ = 0;
        } else {
            Flush();
            AppendUtf8(out_, unit);
        }
    }
    // A byte of UTF-8 text taken as it is.
    void Byte(char c) {
        // A pending high surrogate is closed first, so a raw byte never lands between the halves
        // of a pair.
        Flush();
        out_ += c;
    }
    // This must run at the end of a text, or a trailing high surrogate would vanish instead of
    // becoming U+FFFD.
    void Flush() {
        if (high_) AppendUtf8(out_, 0xFFFD);
        high_ = 0;
    }

private:
    std::string& out_;
    uint32_t high_ = 0;
};

std::string Utf16ToUtf8(std::span<const uint8_t> bytes) {
    std::string out;
    Utf16Writer writer(out);
    // Units are read little-endian, and an odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) writer.Unit(bytes[i] | static_cast<uint32_t>(bytes[i + 1]) << 8);
    writer.Flush();
    return out;
}

bool ValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Only the bit patterns are checked. The lead byte gives a length from 1 to 4, 0xC0 and
        // 0xC1 are refused as two-byte leads, and a sequence cut off by the end fails.
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || (length == 2 && c < 0xC2) || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A hexadecimal number of up to eight digits making up all of `s`.
bool ParseHex32(std::string_view s, uint32_t& value) {
    // At most eight digits are accepted, so the shift never loses bits. "FFFFFFFF" gives
    // 0xFFFFFFFF, and an empty text fails.
    if (s.empty() || s.size() > 8) return false;
    value = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

// Holds the state of one pass over a file: whether the current section is the wanted key, the
// lookup being filled, and an index from folded value name to its place in lookup.values. Run is
// meant to be called once per Parser and leaves the lookup's values compacted.
class Parser {
public:
    Parser(Format format, int codePage, std::string_view wineRoot, RegistryLookup& lookup)
        : format_(format), codePage_(codePage), wineRoot_(wineRoot), lookup_(lookup) {
        // Values the lookup holds already are matched as though read before this file.
        for (size_t i = 0; i < lookup_.values.size(); ++i) byName_.emplace(Folded(lookup_.values[i].first), i);
        // One flag per existing entry; Value later appends to both vectors together, so they stay
        // the same length.
        removed_.assign(lookup_.values.size(), false);
    }

    void Run(std::string_view text) {
        size_t at = 0;
        std::string joined;
        while (at < text.size()) {
            std::string_view line = NextLine(text, at);
            const std::string_view trimmed = Trim(line);
            if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
            if (trimmed[0] == '[') {
                Section(trimmed);
                continue;
            }
            // Anything that does not start with a quote or '@' is passed over, including lines
            // inside a section that could not be read.
            if (trimmed[0] != '"' && trimmed[0] != '@') continue;
            // Byte lists go on over following lines while a line ends in a backslash.
            size_t dataAt = 0;
            std::string name;
            if (!ValueName(trimmed, name, dataAt)) continue;
            std::string_view logical = trimmed;
            // Only hex data goes on over lines; a quoted string ending in a backslash stays one
            // line. The continuation backslash is cut and each next line is trimmed, so "hex:01,\"
            // followed by "  02" joins to "hex:01,02", while dataAt stays valid because the front
            // is unchanged.
            if (StartsWith(trimmed.substr(dataAt), "hex") && trimmed.back() == '\\') {
                joined.assign(trimmed.substr(0, trimmed.size() - 1));
                while (at < text.size()) {
                    const std::string_view next = Trim(NextLine(text, at));
                    const bool more = !next.empty() && next.back() == '\\';
                    joined.append(more ? next.substr(0, next.size() - 1) : next);
                    if (!more) break;
                }
                logical = joined;
            }
            // Continuation lines are consumed even outside the wanted key, so they are never
            // mistaken for new lines; the value is stored only while inKey_ is set.
            if (inKey_) Value(std::move(name), logical.substr(dataAt));
        }
        // The places of removed values close up once, at the end, so the values stay in file order.
        size_t kept = 0;
        // For example, flags {false, true, false} move entry 2 to place 1 and keep two entries.
        // The indexes in byName_ go stale here, but the Parser is not used afterwards.
        for (size_t i = 0; i < lookup_.values.size(); ++i) {
            if (removed_[i]) continue;
            if (kept != i) lookup_.values[kept] = std::move(lookup_.values[i]);
            ++kept;
        }
        lookup_.values.resize(kept);
    }

private:
    static std::string_view NextLine(std::string_view text, size_t& at) {
        // Without a final newline, find gives npos, which is clipped to the end, and `at` then
        // passes text.size(), ending the caller's loop. A '\r' before the newline stays in the
        // line for Trim to remove.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        return line;
    }

    // A quoted text from `s[i]` (just past the opening quote or bracket) to `terminator`; `i` ends past it.
    // Exported files escape only backslashes and quotes; Wine's escape every control character too.
    bool Unquote(std::string_view s, size_t& i, char terminator, std::string& out) const {
        // True only when the terminator is reached; running out of text first gives false, and the
        // caller drops the line. A backslash as the last character is kept as a plain byte.
        Utf16Writer writer(out);
        while (i < s.size()) {
            const char c = s[i++];
            if (c == terminator) {
                writer.Flush();
                return true;
            }
            if (c != '\\' || i >= s.size()) {
                writer.Byte(c);
                continue;
            }
            const char e = s[i++];
            // A backslash before any character other than a backslash or quote is kept along with
            // that character, so a path such as C:\dir reads as written.
            if (format_ != Format::Wine) {
                if (e != '\\' && e != '"') writer.Byte('\\');
                writer.Byte(e);
                continue;
            }
            switch (e) {
            case 'a': writer.Unit('\a'); break;
            case 'b': writer.Unit('\b'); break;
            case 'e': writer.Unit(0x1B); break;
            case 'f': writer.Unit('\f'); break;
            case 'n': writer.Unit('\n'); break;
            case 'r': writer.Unit('\r'); break;
            case 't': writer.Unit('\t'); break;
            case 'v': writer.Unit('\v'); break;
            // One to four hex digits form a UTF-16 unit, so \x41 gives 'A'. With no digit after
            // it, the backslash is dropped and the x is kept.
            case 'x': {
                uint32_t unit = 0;
                int digits = 0;
                for (; digits < 4 && i < s.size() && HexDigit(s[i]) >= 0; ++digits, ++i)
                    unit = unit << 4 | static_cast<uint32_t>(HexDigit(s[i]));
                if (digits == 0) writer.Byte('x');
                else writer.Unit(unit);
                break;
            }
            default:
                // Up to three octal digits are read: \101 gives 1*64 + 0*8 + 1 = 65, which is 'A',
                // and \0 followed by a non-digit gives a zero unit. Any other escaped character is
                // kept without its backslash.
                if (e >= '0' && e <= '7') {
                    uint32_t unit = static_cast<uint32_t>(e - '0');
                    for (int digits = 1; digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++digits, ++i)
                        unit = unit << 3 | static_cast<uint32_t>(s[i] - '0');
                    writer.Unit(unit);
                } else {
                    writer.Byte(e);
                }
            }
        }
        return false;
    }

    void Section(std::string_view line) {
        // Clearing this first means a section that cannot be read also ends the values of the
        // previous key.
        inKey_ = false;
        std::string key;
        if (format_ == Format::Wine) {
            size_t i = 1;
            std::string relative;
            if (!Unquote(line, i, ']', relative)) return;
            // With the root "HKEY_CURRENT_USER", the section "Software\X" becomes
            // "HKEY_CURRENT_USER\Software\X". An empty section names the root itself, and with no
            // root the section's path is used as it stands.
            key = wineRoot_.empty() ? relative : relative.empty() ? std::string(wineRoot_) : std::string(wineRoot_) + "\\" + relative;
        } else {
            // The last ']' closes the name, so a key name that holds ']' is kept whole.
            const size_t close = line.rfind(']');
            if (close == std::string_view::npos || close < 1) return;
            // "[-KEY]" removes the key when the file is imported: for a reader it is not there.
            if (line.size() > 1 && line[1] == '-') return;
            key.assign(line.substr(1, close - 1));
        }
        // keyFound is set for a key below the wanted one too, but values are collected only in the
        // key's own section.
        if (SameName(key, lookup_.key)) {
            inKey_ = true;
            lookup_.keyFound = true;
        } else if (KeyBelow(key, lookup_.key)) {
            lookup_.keyFound = true;
        }
    }

    // The name before '=': "@" or a quoted name. `dataAt` is set past the '=' and blanks.
    bool ValueName(std::string_view line, std::string& name, size_t& dataAt) const {
        // i starts at 1 in both forms: past the opening quote, or past '@', which leaves the name
        // empty for the default value.
        size_t i = 1;
        if (line[0] == '"' && !Unquote(line, i, '"', name)) return false;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != '=') return false;
        ++i;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        dataAt = i;
        return true;
    }

    // Text of a string type stored as bytes: UTF-16LE, or 8-bit in the files that are 8-bit (UTF-8 when the
    // bytes are, as in the file itself; else the code page).
    std::string BytesToText(const std::vector<uint8_t>& bytes) const {
        std::string text;
        // For example, REGEDIT4 writes the text "AB" as hex(2):41,42,00, while version 5 writes it
        // as 41,00,42,00,00,00.
        if (format_ == Format::Regedit4) {
            const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            text = ValidUtf8(raw) ? std::string(raw) : platform::ToUtf8(raw, codePage_);
        } else {
            text = Utf16ToUtf8(bytes);
        }
        // Only one trailing zero is dropped, as the terminator, so a multi-string keeps the zeros
        // that end each of its parts.
        if (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }

    // Pairs of hex digits are separated by commas, with blanks allowed around them. An empty list
    // gives no bytes, a trailing comma is accepted, and a lone digit fails the whole value.
    static bool ParseBytes(std::string_view list, std::vector<uint8_t>& bytes) {
        size_t i = 0;
        auto blanks = [&] {
            while (i < list.size() && (list[i] == ' ' || list[i] == '\t')) ++i;
        };
        blanks();
        while (i < list.size()) {
            if (i + 1 >= list.size() || HexDigit(list[i]) < 0 || HexDigit(list[i + 1]) < 0) return false;
            bytes.push_back(static_cast<uint8_t>(HexDigit(list[i]) << 4 | HexDigit(list[i + 1])));
            i += 2;
            blanks();
            if (i < list.size()) {
                if (list[i] != ',') return false;
                ++i;
                blanks();
            }
        }
        return true;
    }

    static bool IsStringType(uint32_t type) {
        return type == kRegistryString || type == kRegistryExpandString || type == kRegistryMultiString;
    }

    void Value(std::string name, std::string_view data) {
        RegistryValue value;
        // Here "-" removes an earlier entry of the name, including one already in the lookup
        // before this file, and adds nothing.
        if (data == "-") {
            Remove(name);
            return;
        }
        // A quoted value keeps the default type, kRegistryString.
        if (!data.empty() && data[0] == '"') {
            size_t i = 1;
            if (!Unquote(data, i, '"', value.text)) return;
        } else if (StartsWith(data, "dword:")) {
            uint32_t number = 0;
            if (!ParseHex32(Trim(data.substr(6)), number)) return;
            value.type = kRegistryDword;
            // The number is stored little-endian, so dword:00000102 gives the bytes 02 01 00 00.
            for (int k = 0; k < 4; ++k) value.bytes.push_back(static_cast<uint8_t>(number >> (8 * k)));
        } else if (format_ == Format::Wine && StartsWith(data, "str(")) {
            const size_t close = data.find("):\"");
            // The type is the hex number between the parentheses, so str(2):"..." gives an
            // expandable string.
            if (close == std::string_view::npos || !ParseHex32(data.substr(4, close - 4), value.type)) return;
            size_t i = close + 3;
            if (!Unquote(data, i, '"', value.text)) return;
            // Wine writes a multi-string's terminators itself: the last one closes the list.
            if (value.type == kRegistryMultiString && !value.text.empty() && value.text.back() == '\0')
                value.text.pop_back();
        } else if (StartsWith(data, "hex")) {
            size_t colon = data.find(':');
            if (colon == std::string_view::npos) return;
            // The kind is empty for plain hex:, which gives a binary value. Otherwise it is a
            // parenthesised hex type, so hex(b): gives type 11.
            const std::string_view kind = data.substr(3, colon - 3);
            if (kind.empty()) {
                value.type = kRegistryBinary;
            } else if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')' ||
                       !ParseHex32(kind.substr(1, kind.size() - 2), value.type)) {
                return;
            }
            if (!ParseBytes(data.substr(colon + 1), value.bytes)) return;
            // String types given as bytes are turned into text, so they take the same form as a
            // quoted value.
            if (IsStringType(value.type)) {
                value.text = BytesToText(value.bytes);
                value.bytes.clear();
            }
        } else {
            return;
        }
        // The later of two values of one name wins and takes the later place.
        Remove(name);
        // This insert always succeeds, because Remove has just erased any entry of the same folded
        // name.
        byName_.emplace(Folded(name), lookup_.values.size());
        lookup_.values.emplace_back(std::move(name), std::move(value));
        removed_.push_back(false);
    }

    void Remove(std::string_view name) {
        CountWork(Work::RegistryFile);
        // Only the latest entry of a name is indexed, so just that one is flagged. Earlier entries
        // of the name were flagged when it replaced them.
        const auto found = byName_.find(Folded(name));
        if (found == byName_.end()) return;
        removed_[found->second] = true;
        byName_.erase(found);
    }

    // Names are the same when they are equal without regard to ASCII case (SameName).
    static std::string Folded(std::string_view name) {
        std::string folded(name);
        for (char& c : folded) c = FoldAscii(c);
        return folded;
    }

    const Format format_;
    const int codePage_;
    const std::string_view wineRoot_;
    RegistryLookup& lookup_;
    bool inKey_ = false;
    // The values found so far by folded name, and which of them a later line removed.
    std::unordered_map<std::string, size_t> byName_;
    std::vector<bool> removed_;
};

}  // namespace

bool ReadRegistryFile(std::span<const uint8_t> bytes, std::string_view wineRoot, int codePage, RegistryLookup& lookup,
                      std::string& error) {
    // The size is checked before any decoding, so a larger file is refused as a whole.
    if (bytes.size() > kRegistryFileLimit) {
        error = "the file is too large";
        return false;
    }
    std::string text;
    // A FF FE mark selects UTF-16LE. Otherwise a UTF-8 mark is cut off, and the text is kept as it
    // is when it is valid UTF-8, or else converted from codePage as a whole.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        text = Utf16ToUtf8(bytes.subspan(2));
    } else {
        std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (StartsWith(raw, "\xEF\xBB\xBF")) raw.remove_prefix(3);
        text = ValidUtf8(raw) ? std::string(raw) : platform::ToUtf8(raw, codePage);
    }
    // The header is the first line only. Run receives the text from that newline on, so the header
    // is never read as a value line.
    const size_t firstLineEnd = std::min(text.find('\n'), text.size());
    const std::string_view header = Trim(std::string_view(text).substr(0, firstLineEnd));
    Format format;
    if (header == "REGEDIT4") {
        format = Format::Regedit4;
    } else if (header == "Windows Registry Editor Version 5.00") {
        format = Format::Regedit5;
    } else if (header == "WINE REGISTRY Version 2") {
        format = Format::Wine;
    } else {
        error = "no registry file (unknown first line)";
        return false;
    }
    // The Parser indexes the values already in the lookup, so reading a second file into the same
    // lookup lets the later file override or remove names from the earlier one.
    Parser(format, codePage, wineRoot, lookup).Run(std::string_view(text).substr(firstLineEnd));
    return true;
}

const RegistryValue* FindRegistryValue(const RegistryLookup& lookup, std::string_view name) {
    // A linear scan that returns the first match in file order.
    for (const auto& [valueName, value] : lookup.values)
        if (SameName(valueName, name)) return &value;
    return nullptr;
}

std::string RegistryValueBytes(const RegistryValue& value, int codePage) {
    const bool isString = value.type == kRegistryString || value.type == kRegistryExpandString ||
                          value.type == kRegistryMultiString;
    if (!isString) return std::string(value.bytes.begin(), value.bytes.end());
    std::string bytes = platform::FromUtf8(value.text, codePage);
    // One zero byte is added, so a multi-string whose parts each end in a zero ends in the double
    // zero that closes its list.
    bytes += '\0';
    return bytes;
}

}  // namespace kavrin
