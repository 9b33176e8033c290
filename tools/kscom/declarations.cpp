// Declarations: script variables (global and file variables), the system variables of the catalogue, name
// lookup, and the initial values written into ksv.kbn.
#include <cmath>

#include "compiler_parts.h"
#include "formats/work_count.h"

namespace kavrin::kscom {

namespace {

// Catalogue type 2 maps to Real, 3 to Text and every other value to Integer.
ValueKind KindOfType(uint8_t type) {
    return type == 2 ? ValueKind::Real : type == 3 ? ValueKind::Text : ValueKind::Integer;
}

}  // namespace

void Compiler::CheckVariableName(const Token& t, bool local) {
    if (t.kind != TokenKind::Identifier) Fail("expected a variable name");
    const std::string& name = t.text;
    if (name.find('.') != std::string::npos) Fail("a variable name has no '.': " + name);
    // Type words and "GOTO" are matched with exact case, while STR and INT are rejected in any
    // case.
    if (IsTypeWord(t) || name == "GOTO" || Upper(name) == "STR" || Upper(name) == "INT")
        Fail("'" + name + "' is a reserved word");
    if (table_.Find(name) >= 0) Fail("'" + name + "' is a command name");
    for (const char* w : kBlockWords)
        if (Upper(name) == w) Fail("'" + name + "' is a reserved word");
    if (globals_.count(name)) Fail("variable '" + name + "' already declared");
    // A global name must not be a file variable of any file; a file variable's, not one of its own file.
    CountWork(Work::Kscom);
    // A global clashes with a file variable of any file, but a file variable clashes only with one
    // of its own file, so two files may each declare the same file-variable name.
    if (!local ? localNames_.count(name) != 0 : localsByFile_.count({file_, name}) != 0)
        Fail("variable '" + name + "' already declared");
}

void Compiler::Declare(const std::vector<Token>& tokens) {
    TokenCursor cursor(tokens);
    bool local = false;
    if (cursor.Peek().text == "local") {
        local = true;
        cursor.Next();
    }
    const Token& typeWord = cursor.Next();
    ValueKind type;
    if (typeWord.text == "int" && typeWord.kind == TokenKind::Identifier) type = ValueKind::Integer;
    else if (typeWord.text == "real" && typeWord.kind == TokenKind::Identifier) type = ValueKind::Real;
    else if (typeWord.text == "str" && typeWord.kind == TokenKind::Identifier) type = ValueKind::Text;
    else Fail("expected int, real or str");
    // The name token is taken before DeclareVariable advances the cursor, so the catch block can
    // still name the failed variable.
    const Token& nameToken = cursor.Peek();
    try {
        DeclareVariable(cursor, local, type);
    } catch (...) {
        // Every later use of a name whose declaration failed would only repeat this error.
        if (nameToken.kind == TokenKind::Identifier && !globals_.count(nameToken.text))
            brokenVariables_.insert({local ? file_ : kAllFiles, nameToken.text});
        // Rethrown so that Guarded records the original error for this line.
        throw;
    }
}

void Compiler::DeclareVariable(TokenCursor& cursor, bool local, ValueKind type) {
    CheckVariableName(cursor.Peek(), local);
    auto variable = std::make_unique<VariableInfo>();
    variable->name = cursor.Next().text;
    variable->type = type;
    int64_t elements = 1;
    // Each bracket group and each comma inside one adds a dimension, so a[2][3] and a[2,3] declare
    // the same shape.
    while (cursor.IsOperator("[")) {
        cursor.Next();
        while (true) {
            // The resolver finds no names, so a size can only be a constant expression.
            ExprPtr size = ParseExpression(cursor, [](const std::string&) { return nullptr; });
            auto value = ConstantInteger(*size);
            if (!value || size->type != ValueKind::Integer) Fail("an array size must be a whole number");
            if (*value < 1) Fail("an array size must be at least 1");
            // Each size is checked before multiplying, so the product never exceeds 4e6 * 4e6 and
            // fits in int64. For example, [2000][2000] gives 4000000 and passes, while
            // [2000][2001] fails.
            if (*value > kElementLimit) Fail("more than 4000000 elements");
            elements *= *value;
            if (elements > kElementLimit) Fail("more than 4000000 elements");
            variable->dimensions.push_back(static_cast<int32_t>(*value));
            if (cursor.IsOperator(",")) {
                cursor.Next();
                continue;
            }
            cursor.Expect("]");
            break;
        }
    }
    if (variable->dimensions.size() > 8) Fail("more than 8 dimensions");
    // The initial value is only located here; Initialiser parses and checks it in pass 2.
    if (!cursor.AtEnd() && !cursor.IsOperator("=")) Fail("expected '=' or the end of the line");
    // Numbers follow successful declarations across all files in pass order, because the variable
    // is stored only after every check has passed.
    size_t number = kFirstNumber + variables_.size();
    if (number > 0xFFFF) Fail("too many variables (at most 64536)");
    variable->number = static_cast<uint16_t>(number);
    VariableInfo* v = variable.get();
    variables_.push_back(std::move(variable));
    if (!local) {
        globals_[v->name] = v;
    } else {
        localNames_.insert(v->name);
        localsByFile_.insert({file_, v->name});
    }
    pending_.push_back({file_, line_, v, local});
    // Indexed by (file, line) so that pass 2 can find this declaration from the line it compiles.
    declarationAt_[{file_, line_}] = pending_.size() - 1;
}

void Compiler::DeclareSystemVariables() {
    for (const auto& s : formats::SystemVariables()) {
        auto v = std::make_unique<VariableInfo>();
        v->name = "sys." + std::string(s.name);
        v->number = s.number;
        v->type = KindOfType(s.type);
        v->dimensions = s.dimensions;
        systemByName_[v->name] = v.get();
        // Each catalogue variable is also reachable by number, as "sys." followed by its decimal
        // number.
        systemByName_["sys." + std::to_string(s.number)] = v.get();
        systemWritable_[s.number] = s.writable;
        system_.push_back(std::move(v));
    }
}

const VariableInfo* Compiler::Resolve(const std::string& name) const {
    if (name.compare(0, 4, "sys.") == 0) {
        auto it = systemByName_.find(name);
        if (it != systemByName_.end()) return it->second;
        // A system variable the catalogue does not list reads as zero; it is an integer of one element.
        const std::string digits = name.substr(4);
        // At most three digits are accepted, so "sys.42" becomes variable 42 and "sys.1234"
        // resolves to nothing. Each call makes a new entry, which unlisted_ keeps alive.
        if (!digits.empty() && digits.size() <= 3 && digits.find_first_not_of("0123456789") == std::string::npos) {
            auto v = std::make_unique<VariableInfo>();
            v->name = name;
            v->number = static_cast<uint16_t>(std::stoi(digits));
            const VariableInfo* p = v.get();
            unlisted_.push_back(std::move(v));
            return p;
        }
        return nullptr;
    }
    // A file variable shadows a global of the same name, except while hideLocals_ is set for a
    // global's initial value.
    if (!hideLocals_ && file_ < locals_.size()) {
        auto it = locals_[file_].find(name);
        if (it != locals_[file_].end()) return it->second;
    }
    auto it = globals_.find(name);
    if (it != globals_.end()) return it->second;
    // The name is unknown because its declaration failed; throwing ConsequentError skips this line
    // without a second report.
    if (brokenVariables_.count({kAllFiles, name}) || brokenVariables_.count({file_, name})) throw ConsequentError{};
    return nullptr;
}

void Compiler::Initialiser(const std::vector<Token>& tokens) {
    auto found = declarationAt_.find({file_, line_});
    // Lines without a successful declaration, including those that failed in pass 1, add no entry.
    if (found == declarationAt_.end()) return;
    const PendingDeclaration& d = pending_[found->second];
    TokenCursor cursor(tokens);
    while (!cursor.AtEnd() && !cursor.IsOperator("=")) cursor.Next();
    formats::VariableDeclaration declaration;
    // Scope 2 marks a file variable, which carries its script number; scope 1 marks a global,
    // stored with script number 0.
    declaration.scope = d.local ? 2 : 1;
    declaration.scriptNumber = static_cast<uint16_t>(d.local ? d.file : 0);
    declaration.number = d.variable->number;
    declaration.type = static_cast<uint8_t>(d.variable->type);
    declaration.dimensions = d.variable->dimensions;
    ExprPtr value;
    if (!cursor.AtEnd()) {
        cursor.Next();
        // A global's initial value sees only globals: file variables do not exist yet when it is made.
        if (!d.local) {
            hideLocals_ = true;
            try {
                value = Parse(cursor);
            } catch (...) {
                // hideLocals_ is reset on both paths so that a failed initial value does not hide
                // file variables from later lines.
                hideLocals_ = false;
                throw;
            }
            hideLocals_ = false;
        } else {
            value = Parse(cursor);
        }
        if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the initial value");
    }
    switch (d.variable->type) {
        case ValueKind::Integer: {
            if (value) {
                auto v = ConstantInteger(*value);
                if (!v || value->type == ValueKind::Text) Fail("an int's initial value must be a constant number");
                if (NeedsRealArithmetic(*value)) {
                    double real = *ConstantReal(*value);
                    // A value needing real arithmetic is truncated toward zero, so 7/2.0 stores 3.
                    // The range test keeps the cast inside int64, and NaN fails it because both
                    // comparisons are false.
                    if (!(real > -9.2e18 && real < 9.2e18)) Fail("initial value out of range");
                    declaration.integerValue = static_cast<int64_t>(real);
                } else {
                    declaration.integerValue = *v;
                }
            }
            break;
        }
        case ValueKind::Real: {
            if (value) {
                auto v = ConstantReal(*value);
                if (!v || value->type == ValueKind::Text) Fail("a real's initial value must be a constant number");
                // Rejects infinity and NaN, for example from an overflowing constant expression.
                if (!std::isfinite(*v)) Fail("initial value out of range");
                declaration.realValue = *v;
            }
            break;
        }
        case ValueKind::Text: {
            if (value && value->type != ValueKind::Text) Fail("a str's initial value must be a text");
            // A text's initial value is stored as expression code; without one, it is the code for
            // an empty text.
            declaration.textCode = value ? Emit(*value) : expr::TextCode("");
            break;
        }
    }
    title_.variables.entries.push_back(std::move(declaration));
}

}  // namespace kavrin::kscom
