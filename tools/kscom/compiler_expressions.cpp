// Expressions as the statements use them: parsed against the compiler's variables, checked against the
// evaluator's fixed tables, and turned into ExpressionCode.
#include <algorithm>
#include <stdexcept>

#include "compiler_parts.h"

namespace kavrin::kscom {

namespace {

bool HasReference(const Expr& e) {
    if (e.op == Expr::Op::OutputReference) return true;
    for (const auto& operand : e.operands)
        if (HasReference(*operand)) return true;
    return false;
}

int StackDepth(const Expr& e, int level, int& texts) {
    // Nesting deeper than 100 levels is rejected before recursing further, which bounds the
    // recursion as well as the evaluator.
    if (level > 100) throw std::runtime_error("expression nested too deeply");
    switch (e.op) {
        case Expr::Op::Text: ++texts; return 1;
        case Expr::Op::Variable: {
            if (e.prefix == 2 || e.type == ValueKind::Text) ++texts;
            int depth = 1;
            for (size_t i = 0; i < e.operands.size(); ++i)
                depth = std::max(depth, 1 + static_cast<int>(i) + StackDepth(*e.operands[i], level + 1, texts));
            return depth;
        }
        case Expr::Op::Binary:
            // The left result stays on the stack while the right operand is evaluated, so a+b
            // needs max(1, 1+1) = 2.
            return std::max(StackDepth(*e.operands[0], level + 1, texts),
                            1 + StackDepth(*e.operands[1], level + 1, texts));
        case Expr::Op::ToText: ++texts; return StackDepth(*e.operands[0], level + 1, texts);
        case Expr::Op::Negate:
        case Expr::Op::ToInteger: return StackDepth(*e.operands[0], level + 1, texts);
        default: return 1;
    }
}

}  // namespace

ExprPtr Compiler::Parse(TokenCursor& cursor, bool referenceAllowed) {
    ExprPtr e = ParseExpression(cursor, [this](const std::string& name) { return Resolve(name); });
    CheckLimits(*e);
    // An output reference passes only as the entire expression, and only where allowed; one nested
    // anywhere inside, such as @x+1, fails.
    if (!(referenceAllowed && e->op == Expr::Op::OutputReference) && HasReference(*e))
        Fail("'@' stands only for a whole command argument");
    return e;
}

// Bounds the evaluator's fixed tables: stack entries, texts per evaluation and index nesting.
void Compiler::CheckLimits(const Expr& e) {
    int texts = 0;
    int stack = StackDepth(e, 0, texts);
    if (stack > 250) Fail("expression too large");
    if (texts > 1000) Fail("expression makes too many texts");
}

std::string Compiler::Emit(const Expr& e) {
    std::string code;
    EmitExpression(e, code);
    return code;
}

}  // namespace kavrin::kscom
