// Expressions of the script language: parsing into a tree, typing, constant folding, and ExpressionCode.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lexer.h"

namespace kavrin::kscom {

enum class ValueKind : uint8_t { Integer = 1, Real = 2, Text = 3 };

struct VariableInfo {
    std::string name;
    uint16_t number = 0;
    ValueKind type = ValueKind::Integer;
    std::vector<int32_t> dimensions;
};

struct Expr {
    Expr() = default;
    Expr(Expr&&) = default;
    Expr& operator=(Expr&&) = default;
    // Takes the operands down one after the other: a line of operators makes a tree as deep as the line is long,
    // too deep to take down by recursion.
    ~Expr();

    enum class Op { Integer, Real, Text, Variable, OutputReference, Negate, ToText, ToInteger, Binary };
    Op op = Op::Integer;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
    const VariableInfo* variable = nullptr;
    uint8_t prefix = 0;         // 0 plain, 1 '`' (text read as a number), 2 '#' (number read as text)
    bool indexed = false;
    char operation = 0;         // ExpressionCode byte of a binary operation
    std::vector<std::unique_ptr<Expr>> operands;  // index expressions, or the operands
    ValueKind type = ValueKind::Integer;
};
using ExprPtr = std::unique_ptr<Expr>;

// Token cursor over one line; errors are thrown as std::runtime_error with the message only.
class TokenCursor {
public:
    explicit TokenCursor(const std::vector<Token>& tokens) : tokens_(tokens) {}
    const Token& Peek(size_t ahead = 0) const;
    const Token& Next();
    bool IsOperator(const char* text, size_t ahead = 0) const;
    bool AtEnd() const { return Peek().kind == TokenKind::End; }
    void Expect(const char* op);

private:
    const std::vector<Token>& tokens_;
    size_t position_ = 0;
};

using VariableResolver = std::function<const VariableInfo*(const std::string& name)>;

// Parses one expression, stopping before the first token that cannot continue it.
ExprPtr ParseExpression(TokenCursor& cursor, const VariableResolver& resolve);

// True when real arithmetic applies: a real value takes part outside index brackets.
bool NeedsRealArithmetic(const Expr& expr);
// The value of an expression made of literals only, or nothing.
std::optional<int64_t> ConstantInteger(const Expr& expr);
std::optional<double> ConstantReal(const Expr& expr);
// A text expression made of literals (and '+') only: its bytes.
std::optional<std::string> ConstantText(const Expr& expr);

// ExpressionCode of the expression, appended to `out`.
void EmitExpression(const Expr& expr, std::string& out);

inline constexpr size_t kTextLimit = 4095;

}  // namespace kavrin::kscom
