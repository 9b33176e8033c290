// Splitting one source line (code page 932) into tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrin::kscom {

enum class TokenKind { Identifier, Integer, Real, String, Label, Operator, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;      // identifier, operator, label name (without '*'), or the string's bytes (unescaped)
    int64_t integer = 0;
    double real = 0.0;
    size_t column = 0;     // byte offset in the line
    bool spaceBefore = false;
};

// The line without its comment (from the first ';' outside a string literal); two-byte characters kept whole.
std::string StripComment(const std::string& line);
// Tokens of a line, ending with an End token. Throws SourceError (with line 0; the caller fills in the place)
// through the `fail` callback style: returns false and sets `error` instead.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error);

}  // namespace kavrin::kscom
