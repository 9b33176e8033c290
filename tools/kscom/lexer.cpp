/*
 * Splits one source line into tokens for the compiler, after StripComment has cut off its ';'
 * comment. Tokenize walks the line once and picks the token kind from the first byte of each
 * token: identifier, '*' label, number, quoted string, then the longest matching operator. A lead
 * byte of a two-byte character always takes its following byte with it, so that trail byte is
 * never read as a quote, backslash, ';' or operator. Whether a '*' opens a label depends on the
 * tokens already produced. On the first error Tokenize stops and reports through `error`.
 */
#include "lexer.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "formats/dbcs.h"

namespace kavrin::kscom {

namespace {

// Only ASCII letters and '_' open a name; callers test lead bytes separately, and digits and dots
// may only continue a name.
bool IsIdentifierStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Steps `i` over a name (identifier or label): letters, digits, dots and whole two-byte characters.
bool ScanName(const std::string& line, size_t& i, std::string& error) {
    // Stops at the first byte that cannot continue a name and leaves `i` on it, so `i` never
    // points between the two bytes of a character.
    while (i < line.size()) {
        unsigned char d = static_cast<unsigned char>(line[i]);
        if (dbcs::IsLeadByte(d)) {
            // A lead byte as the last byte of the line has no trail byte to take.
            if (i + 1 >= line.size()) {
                error = "broken two-byte character";
                return false;
            }
            i += 2;
        } else if (IsIdentifierStart(d) || IsDigit(d) || d == '.') {
            ++i;
        } else {
            break;
        }
    }
    return true;
}

// Operators, longest first.
const char* const kOperators[] = {"||", "&&", "==", "!=", "<=", ">=", "+=", "-=", "*=", "/=", "%=", "&=",
                                  "|=",  "^=", "+",  "-",  "*",  "/",  "%",  "=",  "<",  ">",  "!",  "&",  "|",
                                  "^",   "~",  "(",  ")",  "[",  "]",  ",",  "#",  "`",  "@"};

// A '*' starts a label name where no operand stands before it, or right after GOTO or GOSUB at the start of
// a line (GOTO *name).
bool LabelMayStart(const std::vector<Token>& tokens) {
    // At the start of a line a '*' can only open a label, as in `*start`.
    if (tokens.empty()) return true;
    const Token& last = tokens.back();
    // After any operator except a closing bracket an operand is expected, so `x = *here` is a
    // label while `(a)*b` is a product.
    if (last.kind == TokenKind::Operator) return last.text != ")" && last.text != "]";
    // After anything else the '*' multiplies, including after a lone variable as in `a*b`, unless
    // the only token so far is GOTO or GOSUB.
    if (tokens.size() != 1 || last.kind != TokenKind::Identifier) return false;
    std::string word = last.text;
    // ASCII-only uppercasing, so `goto` and `Gosub` match too.
    for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return word == "GOTO" || word == "GOSUB";
}

}  // namespace

// Tracks the quote state so that `"a;b"` keeps its ';'. An unclosed quote hides every later ';',
// and then the whole line is returned.
std::string StripComment(const std::string& line) {
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // Skipping the trail byte keeps a trail byte that equals a quote, backslash or ';' from
        // changing the state.
        if (dbcs::IsLeadByte(c)) {
            ++i;
            continue;
        }
        if (quote) {
            // A backslash inside quotes skips the next byte, so an escaped quote does not close
            // the string.
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = static_cast<char>(c);
        } else if (c == ';') {
            return line.substr(0, i);
        }
    }
    return line;
}

bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error) {
    tokens.clear();
    size_t i = 0;
    // Starts true, so the first token always counts as preceded by space; any run of blanks before
    // a token sets it again.
    bool space = true;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
            space = true;
        }
        Token token;
        // The column is the byte offset after the blanks; for the End token it is the line length.
        token.column = i;
        token.spaceBefore = space;
        space = false;
        // Every successful result ends with an End token, even for an empty line.
        if (i >= line.size()) {
            tokens.push_back(token);
            return true;
        }
        unsigned char c = static_cast<unsigned char>(line[i]);
        // Tested before the number branch, and digits never start a name, so `a2` and `sys.loop`
        // stay single identifiers while `2a` is not one.
        if (IsIdentifierStart(c) || dbcs::IsLeadByte(c)) {
            // Identifiers may hold two-byte characters and dots (sys.loop).
            size_t start = i;
            if (!ScanName(line, i, error)) return false;
            token.kind = TokenKind::Identifier;
            token.text = line.substr(start, i - start);
        } else if (c == '*' && i + 1 < line.size() &&
                   (IsIdentifierStart(static_cast<unsigned char>(line[i + 1])) ||
                    IsDigit(static_cast<unsigned char>(line[i + 1])) ||
                    dbcs::IsLeadByte(static_cast<unsigned char>(line[i + 1]))) &&
                   LabelMayStart(tokens)) {
            // A label name: '*' where no operand stands before it.
            size_t start = ++i;
            if (!ScanName(line, i, error)) return false;
            token.kind = TokenKind::Label;
            // The stored label text excludes the '*': `*end2` gives `end2`.
            token.text = line.substr(start, i - start);
        } else if (IsDigit(c) || (c == '.' && i + 1 < line.size() && IsDigit(static_cast<unsigned char>(line[i + 1])))) {
            size_t start = i;
            bool real = false;
            // Hex literals take no fraction or exponent; `0x1.5` stops at the '.' and is rejected
            // by the check below.
            if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
                i += 2;
                while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
            } else {
                while (i < line.size() && IsDigit(static_cast<unsigned char>(line[i]))) ++i;
                if (i < line.size() && line[i] == '.') {
                    real = true;
                    ++i;
                    while (i < line.size() && IsDigit(static_cast<unsigned char>(line[i]))) ++i;
                }
                // The exponent is consumed only when a digit follows the optional sign; in `1e`
                // the 'e' stays unread and the check below reports a malformed number.
                if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
                    size_t e = i + 1;
                    if (e < line.size() && (line[e] == '+' || line[e] == '-')) ++e;
                    if (e < line.size() && IsDigit(static_cast<unsigned char>(line[e]))) {
                        real = true;
                        i = e;
                        while (i < line.size() && IsDigit(static_cast<unsigned char>(line[i]))) ++i;
                    }
                }
            }
            // A letter, '_' or '.' right after the digits makes the whole literal invalid instead
            // of splitting it: `12ab`, `1.2.3` and `0xg` all fail.
            if (i < line.size() && (IsIdentifierStart(static_cast<unsigned char>(line[i])) || line[i] == '.')) {
                error = "malformed number";
                return false;
            }
            std::string text = line.substr(start, i - start);
            errno = 0;
            if (real) {
                token.kind = TokenKind::Real;
                token.real = std::strtod(text.c_str(), nullptr);
                if (!std::isfinite(token.real)) {
                    error = "number out of range: " + text;
                    return false;
                }
            } else {
                token.kind = TokenKind::Integer;
                // Hex is detected from the text, so `0x` alone is a two-byte text with no digits,
                // which the next check rejects.
                bool hex = text.size() >= 2 && (text[1] == 'x' || text[1] == 'X');
                // Hexadecimal gives any 64-bit pattern (0xFFFFFFFFFFFFFFFF is -1); decimal stays positive.
                unsigned long long value = std::strtoull(text.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10);
                // Decimal values above 9223372036854775807 are rejected, while up to sixteen hex
                // digits wrap in the cast: 0x8000000000000000 becomes the most negative int64.
                if (errno == ERANGE || (hex && text.size() == 2) || (!hex && value > 0x7FFFFFFFFFFFFFFFull)) {
                    error = "number out of range: " + text;
                    return false;
                }
                token.integer = static_cast<int64_t>(value);
            }
            token.text = text;
        } else if (c == '"' || c == '\'') {
            // Either quote may open a string, and the other one is an ordinary byte inside it, as
            // in `"it's"`.
            char quote = static_cast<char>(c);
            ++i;
            bool closed = false;
            while (i < line.size()) {
                unsigned char d = static_cast<unsigned char>(line[i]);
                if (dbcs::IsLeadByte(d)) {
                    // A lead byte at the line's end leaves the loop with the string still open,
                    // which is reported as a missing closing quote.
                    if (i + 1 >= line.size()) break;
                    token.text.append(line, i, 2);
                    i += 2;
                } else if (d == '\\') {
                    // A backslash as the last byte likewise leaves the string unclosed.
                    if (i + 1 >= line.size()) break;
                    char e = line[i + 1];
                    switch (e) {
                        case 'n': token.text.push_back('\n'); break;
                        case 't': token.text.push_back('\t'); break;
                        case '\\': token.text.push_back('\\'); break;
                        case '"': token.text.push_back('"'); break;
                        case '\'': token.text.push_back('\''); break;
                        default:
                            error = std::string("unknown escape \\") + e;
                            return false;
                    }
                    i += 2;
                } else if (d == static_cast<unsigned char>(quote)) {
                    ++i;
                    closed = true;
                    break;
                } else {
                    // The text collects decoded bytes without the quotes, so `"a\tb"` yields a,
                    // tab, b.
                    token.text.push_back(static_cast<char>(d));
                    ++i;
                }
            }
            if (!closed) {
                error = "string literal without its closing quote";
                return false;
            }
            token.kind = TokenKind::String;
        } else {
            bool found = false;
            // The first match wins, which is why two-byte operators come before their one-byte
            // prefixes: `<=` is never split into `<` and `=`.
            for (const char* op : kOperators) {
                std::string_view v(op);
                if (line.compare(i, v.size(), v) == 0) {
                    token.kind = TokenKind::Operator;
                    token.text = std::string(v);
                    i += v.size();
                    found = true;
                    break;
                }
            }
            if (!found) {
                // Here c is a byte that no branch accepts, such as '$', '{' or a '.' without a
                // digit after it.
                error = "unexpected character '" + std::string(1, static_cast<char>(c)) + "'";
                return false;
            }
        }
        tokens.push_back(std::move(token));
    }
}

}  // namespace kavrin::kscom
