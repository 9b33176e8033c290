// Statements: what a line of a script compiles to when it is no block word — commands with named arguments,
// assignments (LET) and message lines.
#include "compiler_parts.h"
#include "formats/dbcs.h"
#include "formats/work_count.h"

namespace kavrin::kscom {

namespace {

// A plain variable or an output reference may stand where a number argument is expected even when
// its type is text.
bool IsVariableOnly(const Expr& e) {
    return (e.op == Expr::Op::Variable && e.prefix == 0) || e.op == Expr::Op::OutputReference;
}

}  // namespace

// The order of tests decides what a line means: label, type word, control words, GOTO and table
// commands are tried in turn, and anything left is compiled as an assignment.
void Compiler::Statement(const std::vector<Token>& tokens) {
    const Token& first = tokens[0];
    if (first.kind == TokenKind::Label) {
        PlaceLabel(first.text);
        return;
    }
    if (first.kind == TokenKind::Identifier && IsTypeWord(first)) {
        Initialiser(tokens);
        return;
    }
    if (first.kind == TokenKind::Identifier) {
        if (ControlStatement(tokens)) return;
        if (IsWord(first, "GOTO")) {
            Goto(tokens);
            return;
        }
        int command = table_.Find(first.text);
        if (command >= 0) {
            Command(command, tokens);
            return;
        }
    }
    Let(tokens);
}

// A value that may be written as *label (a label name as text).
ExprPtr Compiler::ArgumentValue(TokenCursor& cursor) {
    // `*name` becomes a constant text holding the label name without the '*', after RequireLabel
    // has checked it.
    if (cursor.Peek().kind == TokenKind::Label) {
        const std::string& name = cursor.Next().text;
        RequireLabel(name);
        auto e = std::make_unique<Expr>();
        e->op = Expr::Op::Text;
        e->text = name;
        e->type = ValueKind::Text;
        return e;
    }
    return Parse(cursor, true);
}

void Compiler::Command(int command, const std::vector<Token>& tokens) {
    const CommandSpec& entry = table_.commands[command];
    TokenCursor cursor(tokens);
    cursor.Next();
    std::vector<expr::CodeBuilder::Argument> arguments;
    // Commas between arguments are skipped, so `a=1, b=2` and `a=1 b=2` compile alike; each
    // argument must begin with its name.
    while (!cursor.AtEnd()) {
        if (cursor.IsOperator(",")) {
            cursor.Next();
            continue;
        }
        const Token& nameToken = cursor.Next();
        if (nameToken.kind != TokenKind::Identifier)
            Fail("expected an argument name of " + entry.name + ", found " + Describe(nameToken));
        int id = table_.FindArgument(command, nameToken.text);
        if (id < 0) Fail(entry.name + " has no argument '" + nameToken.text + "'");
        const ArgumentSpec& arg = entry.arguments[id];
        expr::CodeBuilder::Argument argument;
        argument.id = static_cast<uint8_t>(id);
        int op = AssignOperator(cursor.Peek());
        ExprPtr value;
        if (op >= 0) {
            cursor.Next();
            value = ArgumentValue(cursor);
        } else {
            value = std::make_unique<Expr>();  // a bare argument name: given, with the value 1
            value->integer = 1;
            op = 0;
        }
        argument.operatorCode = static_cast<uint8_t>(op);
        // Raw arguments of GOSUB and RETURN whose names start with 'r', and the value= of FLT, are
        // typed as real even when the expression is an integer.
        bool forceReal = (command == kGosubCommand || command == kReturnCommand) && arg.kind == kRaw &&
                         arg.name[0] == 'r';
        if (command == kFltCommand && id == 1) forceReal = true;
        if (command == kIntCommand || command == kFltCommand || command == kStrCommand)
            CheckArrayCreation(command, id, *value);
        if (arg.kind == kString && value->type != ValueKind::Text)
            Fail("argument '" + arg.name + "' of " + entry.name + " takes a text");
        // A text value fits a number argument only as a bare variable or output reference.
        if (arg.kind == kNumeric && value->type == ValueKind::Text && !IsVariableOnly(*value))
            Fail("argument '" + arg.name + "' of " + entry.name + " takes a number");
        if (command == kMessageValueCommand) {
            if (value->type == ValueKind::Text && NeedsRealArithmetic(*value))
                Fail("MESSAGEVALUE shows a text made with integer arithmetic only; show the real itself");
        }
        // MESSAGE stores its text bytes directly as the expression instead of emitted code, which
        // is why only a constant text is accepted.
        if (command == kMessageCommand) {
            auto text = ConstantText(*value);
            if (!text) Fail("MESSAGE takes a constant text");
            argument.expression = *text;
            argument.valueType = expr::kArgIntegerAlt;
        } else {
            argument.expression = Emit(*value);
            argument.valueType = ValueTypeCode(arg.kind, *value, forceReal);
            // The value= of STR uses the same alternative code as MESSAGE text.
            if (command == kStrCommand && id == 1) argument.valueType = expr::kArgIntegerAlt;
        }
        arguments.push_back(std::move(argument));
        // Checked after the argument is added, so the 96th argument fails.
        if (arguments.size() > 95) Fail("more than 95 arguments");
    }
    // Argument ids are indices into the command's table entry, narrowed to one byte.
    builder_.Add(static_cast<uint8_t>(command), arguments, Line());
}

// INT, FLT and STR (re)create a script variable of their own type: `INT var=board[3][4] value=0`. The
// indices of the target are the new dimension sizes; the declared type must match, because every later
// use of the variable is compiled by its declaration.
void Compiler::CheckArrayCreation(int command, int id, const Expr& value) const {
    const char* name = command == kIntCommand ? "INT" : command == kFltCommand ? "FLT" : "STR";
    ValueKind kind = command == kIntCommand ? ValueKind::Integer
                     : command == kFltCommand ? ValueKind::Real : ValueKind::Text;
    const char* typeWord = command == kIntCommand ? "int" : command == kFltCommand ? "real" : "str";
    // id 0 is var= and id 1 is value=; other arguments pass unchecked.
    if (id == 0) {
        if (value.op != Expr::Op::Variable || value.prefix != 0)
            Fail(std::string(name) + " var= takes a variable, with the new dimension sizes as its indices");
        // Numbers below kFirstNumber are system variables.
        if (value.variable->number < kFirstNumber)
            Fail(std::string(name) + " cannot change the system variable " + value.variable->name);
        if (value.variable->type != kind)
            Fail(std::string(name) + " makes " + typeWord + " arrays; " + value.variable->name +
                 " is declared otherwise");
    } else if (id == 1) {
        // value= must be a text exactly when the array is STR: `INT var=a value="x"` and `STR
        // var=s value=3` both fail.
        if ((kind == ValueKind::Text) != (value.type == ValueKind::Text))
            Fail(std::string(name) + " value= takes " + (kind == ValueKind::Text ? "a text" : "a number"));
    }
}

void Compiler::Let(const std::vector<Token>& tokens) {
    // A leading identifier that names no variable fails here, before parsing it.
    if (tokens[0].kind == TokenKind::Identifier && !Resolve(tokens[0].text))
        Fail("unknown command or variable '" + tokens[0].text + "'");
    TokenCursor cursor(tokens);
    ExprPtr target = Parse(cursor);
    // Only a plain variable or element can be a target; prefixed forms and other expressions are
    // refused.
    if (target->op != Expr::Op::Variable || target->prefix != 0) {
        if (tokens[0].kind == TokenKind::Identifier && !Resolve(tokens[0].text) && AssignOperator(tokens[1]) < 0)
            Fail("unknown command or variable '" + tokens[0].text + "'");
        Fail("only a variable or an element can be assigned to");
    }
    int op = AssignOperator(cursor.Peek());
    if (op < 0) {
        // A known variable standing alone on the line, like `x`, lands here and is reported as an
        // unknown command.
        if (tokens[0].kind == TokenKind::Identifier && table_.Find(tokens[0].text) < 0 && cursor.AtEnd())
            Fail("unknown command '" + tokens[0].text + "'");
        Fail("expected an assignment operator, found " + Describe(cursor.Peek()));
    }
    cursor.Next();
    ExprPtr value = Parse(cursor);
    // The whole rest of the line must be the value.
    if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the value");
    const VariableInfo& v = *target->variable;
    // A system variable is writable only when systemWritable_ lists it with true.
    if (v.number < kFirstNumber) {
        auto it = systemWritable_.find(v.number);
        if (it == systemWritable_.end() || !it->second) Fail("system variable " + v.name + " cannot be written");
    }
    // The LET record pairs argument 0, the target with its operator, and argument 1, the value.
    expr::CodeBuilder::Argument records[2];
    records[0].id = 0;
    records[0].operatorCode = static_cast<uint8_t>(op);
    records[0].expression = Emit(*target);
    records[1].id = 1;
    records[1].expression = Emit(*value);
    if (v.type == ValueKind::Text) {
        // Operator codes 0 and 1 are the only ones allowed for text, which the message names as =
        // and +=.
        if (op != 0 && op != 1) Fail("a text variable takes only = and +=");
        if (value->type != ValueKind::Text) Fail("a text variable takes a text (write str(...) for a number)");
        uint8_t code = ValueTypeCode(kString, *value, false);
        records[0].valueType = code;
        records[1].valueType = code;
    } else {
        if (value->type == ValueKind::Text) Fail("a number variable takes a number (write int(...) for a text)");
        // A number target always uses the integer code; the value is typed real when the variable
        // is real, so `r = 1` stores a real.
        records[0].valueType = expr::kArgInteger;
        records[1].valueType = ValueTypeCode(kNumeric, *value, v.type == ValueKind::Real);
    }
    builder_.Add(kLetCommand, std::span(records, 2), Line());
}

void Compiler::MessageLine(const std::string& text) {
    std::string body;
    // The `>text` form drops the '>' and at most one following space.
    if (text[0] == '>') {
        body = text.substr(1);
        if (!body.empty() && body[0] == ' ') body.erase(0, 1);
    } else {
        // 「...」 with an optional comment behind the closing bracket.
        size_t close = std::string::npos;
        // Steps by whole characters so that a trail byte never matches; close ends on the last
        // closing bracket in the line.
        for (size_t i = 0; i < text.size(); i += dbcs::CharLength(text, i))
            if (text.compare(i, 2, ClosingBracket(sources_[file_].codePage)) == 0) close = i;
        if (close == std::string::npos) Fail("message line without its closing bracket");
        std::string rest = Trim(text.substr(close + 2));
        if (!rest.empty() && rest[0] != ';') Fail("unexpected text after the closing bracket");
        // The brackets stay part of the message body.
        body = text.substr(0, close + 2);
    }
    // {expression} inserts a value; {{ and }} stand for the braces themselves.
    std::string literal;
    // Emits the literal text collected since the last value as one MESSAGE, and does nothing when
    // there is none.
    auto flush = [&] {
        if (literal.empty()) return;
        if (literal.size() > kMessageLimit) Fail("message text longer than 8190 bytes");
        expr::CodeBuilder::Argument a;
        a.expression = literal;
        a.valueType = expr::kArgIntegerAlt;
        builder_.Add(kMessageCommand, std::span(&a, 1), Line());
        literal.clear();
    };
    // `>Hi {n}!` yields MESSAGE "Hi ", MESSAGEVALUE n, MESSAGE "!" and then the wait; a lone '}'
    // is kept as text.
    for (size_t i = 0; i < body.size();) {
        size_t n = dbcs::CharLength(body, i);
        if (n == 1 && body[i] == '{' && i + 1 < body.size() && body[i + 1] == '{') {
            literal.push_back('{');
            i += 2;
        } else if (n == 1 && body[i] == '}' && i + 1 < body.size() && body[i + 1] == '}') {
            literal.push_back('}');
            i += 2;
        } else if (n == 1 && body[i] == '{') {
            // From the '{' on, a character of its own: each value's search costs only its own bytes.
            size_t end = dbcs::FindFirstFromCharacter(body, '}', i + 1);
            // The work counted is the bytes from the '{' through its '}', or to the body's end
            // when there is none.
            CountWork(Work::Kscom, (end == std::string::npos ? body.size() : end + 1) - i);
            if (end == std::string::npos) Fail("'{' without its '}' in a message");
            flush();
            std::vector<Token> tokens = Tokens(body.substr(i + 1, end - i - 1));
            TokenCursor cursor(tokens);
            ExprPtr value;
            // Source errors pass through unchanged; any other exception from parsing is turned
            // into a source error for this line.
            try {
                value = Parse(cursor);
                if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " in a message value");
            } catch (const SourceError&) {
                throw;
            } catch (const std::exception& e) {
                Fail(e.what());
            }
            if (value->type == ValueKind::Text && NeedsRealArithmetic(*value))
                Fail("a message value text is made with integer arithmetic only; show the real itself");
            expr::CodeBuilder::Argument a;
            a.expression = Emit(*value);
            // Texts keep the alternative code; numbers are real when their arithmetic needs it,
            // and integer otherwise.
            a.valueType = value->type == ValueKind::Text   ? expr::kArgIntegerAlt
                          : NeedsRealArithmetic(*value)      ? expr::kArgReal
                                                             : expr::kArgInteger;
            builder_.Add(kMessageValueCommand, std::span(&a, 1), Line());
            i = end + 1;
        } else {
            literal.append(body, i, n);
            i += n;
        }
    }
    flush();
    // The counter is raised first, so each message line's wait carries a new number.
    builder_.AddMessageWait(++messageCount_, Line());
}

}  // namespace kavrin::kscom
