/*
 * Turns the tokens of one line into a typed Expr tree, folds trees made only of literals into
 * constants, and writes trees as ExpressionCode. Parser works by recursive descent from the
 * lowest-precedence row of kLevels down through Unary and Primary, and it checks operand types as
 * each node is built. Variable names go through the caller's VariableResolver, and the tree keeps
 * pointers to the VariableInfo it returns, so those must outlive the tree. The TokenCursor is
 * shared with the caller and is left on the first token the expression cannot use. Emit writes
 * each operand before its operator.
 */
#include "expression.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "formats/expression_code.h"

namespace kavrin::kscom {

// Moves the children onto an explicit stack and empties each node's operands before that node is
// destroyed. Every node therefore dies with no children, and a left-deep chain such as 1+2+3+...
// is freed without deep recursion.
Expr::~Expr() {
    std::vector<std::unique_ptr<Expr>> pending = std::move(operands);
    while (!pending.empty()) {
        std::unique_ptr<Expr> e = std::move(pending.back());
        pending.pop_back();
        for (auto& operand : e->operands) pending.push_back(std::move(operand));
        e->operands.clear();
    }
}

namespace {

// The message carries no file or line; the caller adds them.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string Describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::End: return "end of line";
        case TokenKind::String: return "a text";
        case TokenKind::Label: return "*" + token.text;
        default: return "'" + token.text + "'";
    }
}

// Compares without regard to case, folding only ASCII capitals in `a`, so `b` must be lower case.
// For example, "STR" matches "str".
bool SameWord(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != b[i]) return false;
    }
    return true;
}

// `operation` is the byte that MakeBinary stores and Emit writes unchanged.
struct BinaryLevel {
    const char* source;
    char operation;
};
// Lowest precedence first.
const std::vector<std::vector<BinaryLevel>> kLevels = {
    {{"||", '|'}},
    {{"&&", '&'}},
    {{"|", 'O'}},
    {{"^", '^'}},
    {{"&", 'A'}},
    {{"==", '='}, {"!=", '!'}},
    {{"<", '<'}, {">", '>'}, {"<=", 'S'}, {">=", 'Z'}},
    {{"+", '+'}, {"-", '-'}},
    {{"*", '*'}, {"/", '/'}, {"%", '%'}},
};

ExprPtr MakeInteger(int64_t v) {
    auto e = std::make_unique<Expr>();
    e->op = Expr::Op::Integer;
    e->integer = v;
    e->type = ValueKind::Integer;
    return e;
}

// For + - * /, the result is Text when the left side is text, Real when either side is real, and
// Integer otherwise. For example, 1 + 2.5 is Real. Comparisons, logic, bitwise operators and %
// always give Integer.
ExprPtr MakeBinary(char operation, ExprPtr left, ExprPtr right) {
    auto e = std::make_unique<Expr>();
    e->op = Expr::Op::Binary;
    e->operation = operation;
    switch (operation) {
        case '+': case '-': case '*': case '/':
            e->type = left->type == ValueKind::Text ? ValueKind::Text
                      : (left->type == ValueKind::Real || right->type == ValueKind::Real) ? ValueKind::Real
                                                                                         : ValueKind::Integer;
            break;
        default: e->type = ValueKind::Integer; break;
    }
    e->operands.push_back(std::move(left));
    e->operands.push_back(std::move(right));
    return e;
}

class Parser {
public:
    Parser(TokenCursor& cursor, const VariableResolver& resolve) : cursor_(cursor), resolve_(resolve) {}

    // depth grows with each bracket, index or prefix operator, so deep nesting fails here rather
    // than overflowing the stack.
    ExprPtr Expression(int depth = 0) {
        if (depth > 200) Fail("expression nested too deeply");
        return Level(0, depth);
    }

private:
    // Parses a whole operand at the next tighter level and then loops, so operators of one level
    // group to the left: 1-2-3 becomes (1-2)-3. Past the last row, Unary takes over.
    ExprPtr Level(size_t level, int depth) {
        if (level == kLevels.size()) return Unary(depth);
        ExprPtr left = Level(level + 1, depth);
        while (true) {
            const BinaryLevel* match = nullptr;
            // IsOperator compares the whole token text, so a "<=" token matches only "<=" and not
            // "<"; at most one entry of a row can match.
            for (const auto& op : kLevels[level])
                if (cursor_.IsOperator(op.source)) match = &op;
            if (!match) return left;
            cursor_.Next();
            ExprPtr right = Level(level + 1, depth);
            // These operators reject text. Comparisons and + - * / accept it.
            if (match->operation == '%' || match->operation == 'A' || match->operation == 'O' ||
                match->operation == '^') {
                if (left->type == ValueKind::Text || right->type == ValueKind::Text)
                    Fail(std::string("'") + match->source + "' takes numbers");
            }
            left = MakeBinary(match->operation, std::move(left), std::move(right));
        }
    }

    // Negating a literal changes the literal itself instead of adding a node. Going through
    // uint64_t gives wrap-around, so INT64_MIN negates to itself.
    ExprPtr Unary(int depth) {
        if (depth > 200) Fail("expression nested too deeply");
        if (cursor_.IsOperator("-")) {
            cursor_.Next();
            ExprPtr operand = Unary(depth + 1);
            if (operand->type == ValueKind::Text) Fail("'-' takes a number");
            if (operand->op == Expr::Op::Integer) {
                operand->integer = static_cast<int64_t>(0ull - static_cast<uint64_t>(operand->integer));
                return operand;
            }
            if (operand->op == Expr::Op::Real) {
                operand->real = -operand->real;
                return operand;
            }
            auto e = std::make_unique<Expr>();
            e->op = Expr::Op::Negate;
            e->type = operand->type;
            e->operands.push_back(std::move(operand));
            return e;
        }
        if (cursor_.IsOperator("+")) {
            cursor_.Next();
            return Unary(depth + 1);
        }
        // Rewriting ! as x == 0 and ~ as x ^ -1 means neither needs an opcode of its own.
        if (cursor_.IsOperator("!")) {  // logical not: x == 0
            cursor_.Next();
            ExprPtr operand = Unary(depth + 1);
            if (operand->type == ValueKind::Text) Fail("'!' takes a number");
            return MakeBinary('=', std::move(operand), MakeInteger(0));
        }
        if (cursor_.IsOperator("~")) {  // bitwise not: x ^ -1
            cursor_.Next();
            ExprPtr operand = Unary(depth + 1);
            if (operand->type == ValueKind::Text) Fail("'~' takes a number");
            return MakeBinary('^', std::move(operand), MakeInteger(-1));
        }
        return Primary(depth);
    }

    ExprPtr Primary(int depth) {
        const Token& token = cursor_.Peek();
        switch (token.kind) {
            case TokenKind::Integer: {
                cursor_.Next();
                return MakeInteger(token.integer);
            }
            case TokenKind::Real: {
                cursor_.Next();
                auto e = std::make_unique<Expr>();
                e->op = Expr::Op::Real;
                e->real = token.real;
                e->type = ValueKind::Real;
                return e;
            }
            case TokenKind::String: {
                cursor_.Next();
                // The limit is kTextLimit, 4095 bytes.
                if (token.text.size() > kTextLimit) Fail("text longer than 4095 bytes");
                auto e = std::make_unique<Expr>();
                e->op = Expr::Op::Text;
                e->text = token.text;
                e->type = ValueKind::Text;
                return e;
            }
            case TokenKind::Operator: {
                if (token.text == "(") {
                    cursor_.Next();
                    ExprPtr inner = Expression(depth + 1);
                    cursor_.Expect(")");
                    return inner;
                }
                // The mark must touch the name: "#x" is read, "# x" fails on spaceBefore.
                if (token.text == "#" || token.text == "`" || token.text == "@") {
                    std::string mark = token.text;
                    cursor_.Next();
                    const Token& name = cursor_.Peek();
                    if (name.kind != TokenKind::Identifier || name.spaceBefore)
                        Fail("a variable name must follow '" + mark + "'");
                    if (mark == "@") return OutputReference();
                    ExprPtr e = VariableRead(depth);
                    const VariableInfo& v = *e->variable;
                    // '#' reads a number variable as text and '`' reads a text variable as a
                    // number. Only the node's type changes; the VariableInfo keeps its own type.
                    if (mark == "#") {
                        if (v.type == ValueKind::Text) Fail("'#' takes a number variable: " + v.name);
                        e->prefix = 2;
                        e->type = ValueKind::Text;
                    } else {
                        if (v.type != ValueKind::Text) Fail("'`' takes a text variable: " + v.name);
                        e->prefix = 1;
                        e->type = ValueKind::Integer;
                    }
                    return e;
                }
                break;
            }
            case TokenKind::Identifier: {
                // str and int are conversions only when the next token is "(". Otherwise the word
                // is looked up as a variable name.
                if ((SameWord(token.text, "str") || SameWord(token.text, "int")) && cursor_.IsOperator("(", 1)) {
                    bool toText = SameWord(token.text, "str");
                    cursor_.Next();
                    cursor_.Next();
                    ExprPtr operand = Expression(depth + 1);
                    cursor_.Expect(")");
                    auto e = std::make_unique<Expr>();
                    if (toText) {
                        if (operand->type == ValueKind::Text) Fail("str() takes a number");
                        e->op = Expr::Op::ToText;
                        e->type = ValueKind::Text;
                    } else {
                        if (operand->type != ValueKind::Text) Fail("int() takes a text");
                        e->op = Expr::Op::ToInteger;
                        e->type = ValueKind::Integer;
                    }
                    e->operands.push_back(std::move(operand));
                    return e;
                }
                return VariableRead(depth);
            }
            default: break;
        }
        Fail("expected a value, found " + Describe(token));
    }

    // Consumes the name token. A null answer from the resolver means the name is unknown.
    const VariableInfo& LookUp() {
        const Token& name = cursor_.Next();
        const VariableInfo* v = resolve_(name.text);
        if (!v) Fail("unknown variable '" + name.text + "'");
        return *v;
    }

    // '@' stands for the whole variable, so a following '[' is refused.
    ExprPtr OutputReference() {
        auto e = std::make_unique<Expr>();
        e->op = Expr::Op::OutputReference;
        e->variable = &LookUp();
        e->type = ValueKind::Integer;
        if (cursor_.IsOperator("[")) Fail("'@' names a whole variable; write the element without '@'");
        return e;
    }

    ExprPtr VariableRead(int depth) {
        auto e = std::make_unique<Expr>();
        e->op = Expr::Op::Variable;
        e->variable = &LookUp();
        e->type = e->variable->type;
        // A bracket must touch what comes before it: "a[1]" indexes, while "a [1]" ends the
        // expression. a[1][2] and a[1,2] both collect two indices, and together they may not
        // exceed 8.
        while (cursor_.IsOperator("[") && !cursor_.Peek().spaceBefore) {
            cursor_.Next();
            e->indexed = true;
            while (true) {
                ExprPtr index = Expression(depth + 1);
                if (index->type == ValueKind::Text) Fail("an index must be a number");
                e->operands.push_back(std::move(index));
                if (cursor_.IsOperator(",")) {
                    cursor_.Next();
                    continue;
                }
                cursor_.Expect("]");
                break;
            }
        }
        if (e->operands.size() > 8) Fail("more than 8 indices");
        return e;
    }

    TokenCursor& cursor_;
    const VariableResolver& resolve_;
};

}  // namespace

// Reading past the end returns the last token, so the list must not be empty; AtEnd expects that
// last token to be End.
const Token& TokenCursor::Peek(size_t ahead) const {
    size_t i = position_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
}

// Never moves past the last token, so calling Next at the end keeps returning it.
const Token& TokenCursor::Next() {
    const Token& t = Peek();
    if (position_ + 1 < tokens_.size()) ++position_;
    return t;
}

bool TokenCursor::IsOperator(const char* text, size_t ahead) const {
    const Token& t = Peek(ahead);
    return t.kind == TokenKind::Operator && t.text == text;
}

void TokenCursor::Expect(const char* op) {
    if (!IsOperator(op)) Fail(std::string("expected '") + op + "', found " + Describe(Peek()));
    Next();
}

ExprPtr ParseExpression(TokenCursor& cursor, const VariableResolver& resolve) {
    Parser parser(cursor, resolve);
    return parser.Expression();
}

// A Variable returns without visiting its index operands, so a real index such as a[1.5] on an
// integer variable gives false. A '`' read of a text variable also gives false.
bool NeedsRealArithmetic(const Expr& e) {
    switch (e.op) {
        case Expr::Op::Real: return true;
        // A '#' read gives the same text in both arithmetics; indices run in integers anyway.
        case Expr::Op::Variable: return e.prefix == 0 && e.variable->type == ValueKind::Real;
        case Expr::Op::Integer:
        case Expr::Op::Text:
        case Expr::Op::OutputReference: return false;
        default:
            for (const auto& operand : e.operands)
                if (NeedsRealArithmetic(*operand)) return true;
            return false;
    }
}

// Folds only literals, negation, and + - * / built from them. Division by zero folds to 0.0; any
// other operator, text or variable gives nothing.
std::optional<double> ConstantReal(const Expr& e) {
    switch (e.op) {
        case Expr::Op::Integer: return static_cast<double>(e.integer);
        case Expr::Op::Real: return e.real;
        case Expr::Op::Negate: {
            auto v = ConstantReal(*e.operands[0]);
            if (v) return -*v;
            return std::nullopt;
        }
        case Expr::Op::Binary: {
            auto a = ConstantReal(*e.operands[0]);
            auto b = ConstantReal(*e.operands[1]);
            if (!a || !b) return std::nullopt;
            switch (e.operation) {
                case '+': return *a + *b;
                case '-': return *a - *b;
                case '*': return *a * *b;
                case '/': return *b == 0.0 ? 0.0 : *a / *b;
                default: return std::nullopt;
            }
        }
        default: return std::nullopt;
    }
}

std::optional<int64_t> ConstantInteger(const Expr& e) {
    switch (e.op) {
        case Expr::Op::Integer: return e.integer;
        case Expr::Op::Real: return static_cast<int64_t>(std::trunc(std::fmax(std::fmin(e.real, 9.2e18), -9.2e18)));
        case Expr::Op::Negate: {
            auto v = ConstantInteger(*e.operands[0]);
            if (v) return static_cast<int64_t>(0ull - static_cast<uint64_t>(*v));
            return std::nullopt;
        }
        case Expr::Op::Binary: {
            auto a = ConstantInteger(*e.operands[0]);
            auto b = ConstantInteger(*e.operands[1]);
            if (!a || !b) return std::nullopt;
            uint64_t x = static_cast<uint64_t>(*a), y = static_cast<uint64_t>(*b);
            switch (e.operation) {
                case '+': return static_cast<int64_t>(x + y);
                case '-': return static_cast<int64_t>(x - y);
                case '*': return static_cast<int64_t>(x * y);
                case '/':
                    if (*b == 0 || (*b == -1 && *a == INT64_MIN)) return *b == 0 ? 0 : *a;
                    return *a / *b;
                case '%':
                    if (*b == 0 || *b == -1) return 0;
                    return *a % *b;
                case 'A': return static_cast<int64_t>(x & y);
                case 'O': return static_cast<int64_t>(x | y);
                case '^': return static_cast<int64_t>(x ^ y);
                default: return std::nullopt;
            }
        }
        default: return std::nullopt;
    }
}

// Only text literals joined by '+' fold: "a" + "b" gives "ab". A '+' with a number on either side
// gives nothing.
std::optional<std::string> ConstantText(const Expr& e) {
    if (e.op == Expr::Op::Text) return e.text;
    if (e.op == Expr::Op::Binary && e.operation == '+') {
        auto a = ConstantText(*e.operands[0]);
        auto b = ConstantText(*e.operands[1]);
        if (a && b) return *a + *b;
    }
    return std::nullopt;
}

namespace {

// Writes postfix: 1+2*3 becomes 1, 2, 3, '*', '+'. An indexed read writes the Indexed header, then
// each index, then CloseIndex. A '`' read takes kPrefixNumber and a '#' read takes kPrefixText.
void Emit(const Expr& e, expr::ExpressionBuilder& out) {
    switch (e.op) {
        case Expr::Op::Integer: out.Integer(e.integer); return;
        case Expr::Op::Real: out.Real(e.real); return;
        case Expr::Op::Text: out.Text(e.text); return;
        case Expr::Op::Variable:
        case Expr::Op::OutputReference: {
            uint8_t prefix = e.prefix == 1 ? expr::kPrefixNumber : e.prefix == 2 ? expr::kPrefixText : expr::kPrefixPlain;
            if (e.op == Expr::Op::OutputReference) {
                out.Reference(e.variable->number, prefix);
            } else if (!e.indexed) {
                out.Variable(e.variable->number, prefix);
            } else {
                out.Indexed(e.variable->number, prefix);
                for (const auto& index : e.operands) Emit(*index, out);
                out.CloseIndex();
            }
            return;
        }
        case Expr::Op::Negate:
            Emit(*e.operands[0], out);
            out.Op(expr::kNegate);
            return;
        case Expr::Op::ToText:
            Emit(*e.operands[0], out);
            out.Op(expr::kToText);
            return;
        case Expr::Op::ToInteger:
            Emit(*e.operands[0], out);
            out.Op(expr::kToInteger);
            return;
        case Expr::Op::Binary:
            Emit(*e.operands[0], out);
            Emit(*e.operands[1], out);
            out.Op(static_cast<uint8_t>(e.operation));
            return;
    }
}

}  // namespace

// Appends to `out` and leaves what it already holds in place.
void EmitExpression(const Expr& e, std::string& out) {
    expr::ExpressionBuilder builder;
    Emit(e, builder);
    out += builder.Bytes();
}

}  // namespace kavrin::kscom
