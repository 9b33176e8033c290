#include "compiler.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "error_messages.h"
#include "expression.h"
#include "formats/dbcs.h"
#include "formats/expression_code.h"
#include "formats/system_variables.h"
#include "lexer.h"

namespace kavrin::kscom {

namespace {

constexpr int kGotoCommand = 24;
constexpr int kGosubCommand = 25;
constexpr int kReturnCommand = 54;
constexpr int kLetCommand = 35;
constexpr int kIntCommand = 32;
constexpr int kFltCommand = 16;
constexpr int kStrCommand = 68;
constexpr int kMessageCommand = 84;
constexpr int kMessageValueCommand = 79;
constexpr size_t kMessageLimit = 8190;
constexpr int64_t kElementLimit = 4000000;

// Block and loop words belong to the structured statements; until those are compiled, they are refused
// instead of being taken as plain commands with meaningless positions.
const char* const kBlockWords[] = {"IF", "ELSEIF", "ELSE", "END", "SKIPTOEND", "LOOP", "LOOPEND",
                                   "BREAK", "CONTINUE", "LOOPBREAK", "LOOPCONTINUE"};
const char* const kTypeWords[] = {"int", "real", "str", "local"};

std::string Upper(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

bool IsWord(const Token& token, const char* word) {
    return token.kind == TokenKind::Identifier && Upper(token.text) == Upper(word);
}

const char* const kAssignOperators[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};

int AssignOperator(const Token& token) {
    if (token.kind != TokenKind::Operator) return -1;
    for (int i = 0; i < 9; ++i)
        if (token.text == kAssignOperators[i]) return i;
    return -1;
}

ValueKind KindOfType(uint8_t type) {
    return type == 2 ? ValueKind::Real : type == 3 ? ValueKind::Text : ValueKind::Integer;
}

// The value-type code of an argument: which evaluator the engine runs on it.
uint8_t ValueTypeCode(uint8_t kind, const Expr& value, bool forceReal) {
    bool real = forceReal || NeedsRealArithmetic(value);
    if (kind == kString || value.type == ValueKind::Text) return real ? expr::kArgRealText : expr::kArgIntegerAlt;
    return real ? expr::kArgReal : expr::kArgInteger;
}

struct PendingDeclaration {
    size_t file = 0;
    int line = 0;
    VariableInfo* variable = nullptr;
    bool local = false;
};

struct LabelSite {
    size_t file = 0;
    int line = 0;
};

class Compiler {
public:
    Compiler(const std::vector<SourceFile>& sources, const CommandTable& table) : sources_(sources), table_(table) {}

    CompiledTitle Run() {
        DeclareSystemVariables();
        for (size_t f = 0; f < sources_.size(); ++f) CollectDeclarations(f);
        locals_.resize(sources_.size());
        for (auto& d : pending_) {
            if (d.local) locals_[d.file][d.variable->name] = d.variable;
        }
        title_.scripts.resize(sources_.size());
        for (size_t f = 0; f < sources_.size(); ++f) CompileFile(f);
        Finish();
        return std::move(title_);
    }

private:
    [[noreturn]] void Fail(const std::string& message) const {
        throw SourceError(sources_[file_].name, line_, message);
    }

    // ---- pass 1: directives, labels and declarations of every file ----

    void CollectDeclarations(size_t f) {
        file_ = f;
        const auto& lines = sources_[f].lines;
        for (size_t i = 0; i < lines.size(); ++i) {
            line_ = static_cast<int>(i + 1);
            std::string text = Trim(lines[i]);
            if (text.empty() || IsMessageLine(text)) continue;
            text = StripComment(text);
            std::vector<Token> tokens = Tokens(text);
            if (tokens[0].kind == TokenKind::End) continue;
            try {
                if (text[0] == '#') {
                    Directive(tokens);
                } else if (tokens[0].kind == TokenKind::Label) {
                    DefineLabel(tokens);
                } else if (tokens[0].kind == TokenKind::Identifier && IsTypeWord(tokens[0])) {
                    Declare(tokens);
                }
            } catch (const SourceError&) {
                throw;
            } catch (const std::exception& e) {
                Fail(e.what());
            }
        }
    }

    static bool IsTypeWord(const Token& token) {
        for (const char* w : kTypeWords)
            if (token.text == w) return true;
        return false;
    }

    std::vector<Token> Tokens(const std::string& text) const {
        std::vector<Token> tokens;
        std::string error;
        if (!Tokenize(text, tokens, error)) Fail(error);
        return tokens;
    }

    static std::string Trim(const std::string& s) {
        size_t a = 0, b = s.size();
        while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
        while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
        return s.substr(a, b - a);
    }

    static bool IsMessageLine(const std::string& text) {
        return text[0] == '>' || text.compare(0, 2, "\x81\x75") == 0;  // '>' or the opening bracket 「
    }

    void Directive(const std::vector<Token>& tokens) {
        // Tokens: '#' then the directive word.
        TokenCursor cursor(tokens);
        cursor.Expect("#");
        const Token& word = cursor.Next();
        if (word.kind != TokenKind::Identifier) Fail("expected a directive name after '#'");
        std::string name = word.text;
        if (!directivesSeen_.insert(name).second) Fail("#" + name + " given twice");
        ConfigFile& c = title_.config;
        auto integer = [&](int64_t min, int64_t max) {
            const Token& t = cursor.Next();
            if (t.kind != TokenKind::Integer || t.integer < min || t.integer > max)
                Fail("#" + name + " expects a number from " + std::to_string(min) + " to " + std::to_string(max));
            return t.integer;
        };
        if (name == "title") {
            const Token& t = cursor.Next();
            if (t.kind != TokenKind::String) Fail("#title expects a text in quotes");
            if (t.text.size() > kConfigTitleLimit) Fail("#title is longer than 128 bytes");
            c.title = t.text;
        } else if (name == "window") {
            int64_t w = integer(0, 8192), h = integer(0, 8192);
            if ((w || h) && (w < 128 || h < 16)) Fail("#window size must be 128..8192 by 16..8192, or 0 0 for the desktop size");
            c.windowWidth = static_cast<int32_t>(w);
            c.windowHeight = static_cast<int32_t>(h);
            while (!cursor.AtEnd()) {
                const Token& t = cursor.Next();
                if (IsWord(t, "framed")) c.framed = 1;
                else if (IsWord(t, "popup")) c.framed = 0;
                else if (IsWord(t, "resizable")) c.resizable = 1;
                else Fail("#window takes framed, popup or resizable, not " + t.text);
            }
        } else if (name == "pictures" || name == "sounds") {
            bool pictures = name == "pictures";
            const char* const pictureNames[] = {"bmp", "png", "jpg", "gif", "avi"};
            const char* const soundNames[] = {"wav", "ogg"};
            std::vector<uint8_t> order;
            while (!cursor.AtEnd()) {
                const Token& t = cursor.Next();
                int code = 0;
                for (int k = 0; k < (pictures ? 5 : 2); ++k)
                    if (IsWord(t, pictures ? pictureNames[k] : soundNames[k])) code = k + 1;
                if (!code) Fail("#" + name + ": unknown extension " + t.text);
                for (uint8_t o : order)
                    if (o == code) Fail("#" + name + ": " + t.text + " given twice");
                order.push_back(static_cast<uint8_t>(code));
            }
            if (order.empty()) Fail("#" + name + " needs at least one extension");
            if (pictures) {
                c.pictureOrder.fill(0);
                for (size_t k = 0; k < order.size(); ++k) c.pictureOrder[k] = order[k];
            } else {
                c.soundOrder.fill(0);
                for (size_t k = 0; k < order.size(); ++k) c.soundOrder[k] = order[k];
            }
        } else if (name == "debug") {
            c.debugBuild = static_cast<uint32_t>(integer(0, 1));
        } else if (name == "sound") {
            c.sound = static_cast<uint32_t>(integer(0, 1));
        } else if (name == "framethread") {
            c.frameThread = static_cast<uint32_t>(integer(0, 1));
        } else if (name == "summary") {
            title_.summary.summaryValue = static_cast<uint32_t>(integer(0, 0xFFFFFFFFll));
        } else {
            Fail("unknown directive #" + name);
        }
        if (!cursor.AtEnd()) Fail("unexpected " + cursor.Peek().text + " after #" + name);
    }

    void DefineLabel(const std::vector<Token>& tokens) {
        const std::string& name = tokens[0].text;
        if (tokens[1].kind != TokenKind::End) Fail("a label stands alone on its line");
        if (name.size() > formats::kLabelNameLimit) Fail("label name longer than 255 bytes");
        auto [it, added] = labelSites_.emplace(name, LabelSite{file_, line_});
        if (!added)
            Fail("label *" + name + " already defined at " + sources_[it->second.file].name + ":" +
                 std::to_string(it->second.line));
    }

    void CheckVariableName(const Token& t, bool local) {
        if (t.kind != TokenKind::Identifier) Fail("expected a variable name");
        const std::string& name = t.text;
        if (name.find('.') != std::string::npos) Fail("a variable name has no '.': " + name);
        if (IsTypeWord(t) || name == "GOTO" || Upper(name) == "STR" || Upper(name) == "INT")
            Fail("'" + name + "' is a reserved word");
        if (table_.Find(name) >= 0) Fail("'" + name + "' is a command name");
        for (const char* w : kBlockWords)
            if (Upper(name) == w) Fail("'" + name + "' is a reserved word");
        if (globals_.count(name)) Fail("variable '" + name + "' already declared");
        if (!local) {
            for (const auto& d : pending_)
                if (d.local && d.variable->name == name) Fail("variable '" + name + "' already declared");
        } else {
            for (const auto& d : pending_)
                if (d.local && d.file == file_ && d.variable->name == name)
                    Fail("variable '" + name + "' already declared");
        }
    }

    void Declare(const std::vector<Token>& tokens) {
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
        CheckVariableName(cursor.Peek(), local);
        auto variable = std::make_unique<VariableInfo>();
        variable->name = cursor.Next().text;
        variable->type = type;
        int64_t elements = 1;
        try {
            while (cursor.IsOperator("[")) {
                cursor.Next();
                while (true) {
                    ExprPtr size = ParseExpression(cursor, [](const std::string&) { return nullptr; });
                    auto value = ConstantInteger(*size);
                    if (!value || size->type != ValueKind::Integer) Fail("an array size must be a whole number");
                    if (*value < 1) Fail("an array size must be at least 1");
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
        } catch (const SourceError&) {
            throw;
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        if (variable->dimensions.size() > 8) Fail("more than 8 dimensions");
        if (!cursor.AtEnd() && !cursor.IsOperator("=")) Fail("expected '=' or the end of the line");
        size_t number = kFirstNumber + variables_.size();
        if (number > 0xFFFF) Fail("too many variables (at most 64536)");
        variable->number = static_cast<uint16_t>(number);
        VariableInfo* v = variable.get();
        variables_.push_back(std::move(variable));
        if (!local) globals_[v->name] = v;
        pending_.push_back({file_, line_, v, local});
        declarationAt_[{file_, line_}] = pending_.size() - 1;
    }

    void DeclareSystemVariables() {
        for (const auto& s : formats::SystemVariables()) {
            auto v = std::make_unique<VariableInfo>();
            v->name = "sys." + std::string(s.name);
            v->number = s.number;
            v->type = KindOfType(s.type);
            v->dimensions = s.dimensions;
            systemByName_[v->name] = v.get();
            systemByName_["sys." + std::to_string(s.number)] = v.get();
            systemWritable_[s.number] = s.writable;
            system_.push_back(std::move(v));
        }
    }

    const VariableInfo* Resolve(const std::string& name) const {
        if (name.compare(0, 4, "sys.") == 0) {
            auto it = systemByName_.find(name);
            if (it != systemByName_.end()) return it->second;
            // A system variable the catalogue does not list reads as zero; it is an integer of one element.
            const std::string digits = name.substr(4);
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
        if (!hideLocals_ && file_ < locals_.size()) {
            auto it = locals_[file_].find(name);
            if (it != locals_[file_].end()) return it->second;
        }
        auto it = globals_.find(name);
        return it == globals_.end() ? nullptr : it->second;
    }

    // ---- pass 2: statements ----

    void CompileFile(size_t f) {
        file_ = f;
        builder_ = expr::CodeBuilder();
        messageCount_ = 0;
        blocks_.clear();
        const auto& lines = sources_[f].lines;
        for (size_t i = 0; i < lines.size(); ++i) {
            line_ = static_cast<int>(i + 1);
            std::string text = Trim(lines[i]);
            if (text.empty()) continue;
            if (IsMessageLine(text)) {
                MessageLine(text);
                continue;
            }
            text = StripComment(text);
            std::vector<Token> tokens = Tokens(text);
            if (tokens[0].kind == TokenKind::End || text[0] == '#') continue;
            try {
                Statement(tokens);
            } catch (const SourceError&) {
                throw;
            } catch (const std::exception& e) {
                Fail(e.what());
            }
        }
        CheckBlocksClosed();
        formats::ScriptCodeFile& script = title_.scripts[f];
        script.code.assign(builder_.code.begin(), builder_.code.end());
        script.argData.assign(builder_.argData.begin(), builder_.argData.end());
    }

    void Statement(const std::vector<Token>& tokens) {
        const Token& first = tokens[0];
        if (first.kind == TokenKind::Label) {
            labelPositions_[first.text] = {static_cast<uint32_t>(file_), builder_.Position()};
            labelDepths_[first.text] = {static_cast<uint8_t>(Depth(false)), static_cast<uint8_t>(Depth(true))};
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

    uint32_t Line() const { return static_cast<uint32_t>(line_); }

    // ---- blocks, loops and calls: flattened into the block commands with code positions ----

    struct OpenBlock {
        bool loop = false;
        int line = 0;
        size_t nextPatch = kNoPatch;      // code offset of the length field that takes the next branch's position
        std::vector<size_t> endPatches;   // code offsets of length fields that take the end position
        bool sawElse = false;
    };
    static constexpr size_t kNoPatch = static_cast<size_t>(-1);
    static constexpr int kNestingLimit = 15;

    static size_t RecordLengthField(uint32_t instruction, int record) {
        return instruction + expr::kInstructionHeaderSize + expr::kArgumentRecordSize * record + 4;
    }

    void Patch(size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) builder_.code[offset + i] = static_cast<char>(value >> (8 * i));
    }

    expr::ArgumentRecord ConditionRecord(TokenCursor& cursor, const char* word) {
        if (cursor.AtEnd()) Fail(std::string(word) + " needs a condition");
        ExprPtr condition = Parse(cursor);
        if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the condition");
        if (condition->type == ValueKind::Text) Fail(std::string(word) + " needs a number as its condition");
        std::string code = Emit(*condition);
        expr::ArgumentRecord record;
        record.id = 0;
        record.valueType = ValueTypeCode(kNumeric, *condition, false);
        record.length = static_cast<uint32_t>(code.size());
        record.offset = builder_.StoreExpression(code);
        return record;
    }

    static expr::ArgumentRecord PositionRecord(uint8_t id) {
        expr::ArgumentRecord record;
        record.id = id;
        return record;
    }

    OpenBlock& InnermostIf(const char* word) {
        if (blocks_.empty() || blocks_.back().loop) {
            if (!blocks_.empty())
                Fail(std::string(word) + " inside the LOOP opened at line " + std::to_string(blocks_.back().line));
            Fail(std::string(word) + " without IF");
        }
        return blocks_.back();
    }

    int CountArgument(TokenCursor& cursor, const char* word, int open) {
        int64_t count = 1;
        if (!cursor.AtEnd()) {
            ExprPtr value = Parse(cursor);
            auto constant = ConstantInteger(*value);
            if (!constant || value->type != ValueKind::Integer) Fail(std::string(word) + " takes a constant count");
            count = *constant;
        }
        if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the count");
        if (count < 1) Fail(std::string(word) + " takes a count of at least 1");
        if (count > open)
            Fail(std::string(word) + " " + std::to_string(count) + " with only " + std::to_string(open) + " open " +
                 (std::string(word).starts_with("LOOP") ? "LOOP" : "IF") + (open == 1 ? "" : "s"));
        return static_cast<int>(count);
    }

    // Compiles IF/ELSEIF/ELSE/END, LOOP/LOOPEND, BREAK/CONTINUE/LOOPBREAK/LOOPCONTINUE, GOSUB *label(...) and
    // RETURN(...); false when the line is none of them.
    bool ControlStatement(const std::vector<Token>& tokens) {
        TokenCursor cursor(tokens);
        const Token& first = cursor.Next();
        std::string word = Upper(first.text);
        if (word == "IF") {
            if (Depth(false) >= kNestingLimit) Fail("more than 15 nested IF blocks");
            expr::ArgumentRecord records[3] = {ConditionRecord(cursor, "IF"), PositionRecord(1), PositionRecord(2)};
            uint32_t at = builder_.AddRecords(26, records, Line());
            OpenBlock block;
            block.line = line_;
            block.nextPatch = RecordLengthField(at, 1);
            block.endPatches.push_back(RecordLengthField(at, 2));
            blocks_.push_back(block);
            return true;
        }
        if (word == "ELSEIF" || word == "ELSE") {
            OpenBlock& block = InnermostIf(word.c_str());
            if (block.sawElse) Fail(word + " after ELSE");
            builder_.AddRecords(27, {}, Line());  // SKIPTOEND closes the branch before
            uint32_t at = builder_.Position();
            Patch(block.nextPatch, at);
            if (word == "ELSEIF") {
                expr::ArgumentRecord records[3] = {ConditionRecord(cursor, "ELSEIF"), PositionRecord(1), PositionRecord(2)};
                builder_.AddRecords(7, records, Line());
                block.nextPatch = RecordLengthField(at, 1);
                block.endPatches.push_back(RecordLengthField(at, 2));
            } else {
                if (!cursor.AtEnd()) Fail("ELSE stands alone; write ELSEIF for a condition");
                builder_.AddRecords(7, {}, Line());
                block.nextPatch = kNoPatch;
                block.sawElse = true;
            }
            return true;
        }
        if (word == "END") {
            OpenBlock& block = InnermostIf("END");
            if (!cursor.AtEnd()) Fail("END stands alone");
            uint32_t at = builder_.AddRecords(30, {}, Line());
            for (size_t patch : block.endPatches) Patch(patch, at);
            blocks_.pop_back();
            return true;
        }
        if (word == "LOOP") {
            if (Depth(true) >= kNestingLimit) Fail("more than 15 nested LOOPs");
            if (cursor.AtEnd()) Fail("LOOP needs a count (-1 for a loop without end)");
            ExprPtr count = Parse(cursor);
            if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the count");
            if (count->type == ValueKind::Text) Fail("LOOP needs a number");
            std::string code = Emit(*count);
            expr::ArgumentRecord records[2] = {PositionRecord(0), PositionRecord(1)};
            records[0].valueType = ValueTypeCode(kNumeric, *count, false);
            records[0].length = static_cast<uint32_t>(code.size());
            records[0].offset = builder_.StoreExpression(code);
            uint32_t at = builder_.AddRecords(37, records, Line());
            OpenBlock block;
            block.loop = true;
            block.line = line_;
            block.endPatches.push_back(RecordLengthField(at, 1));
            blocks_.push_back(block);
            return true;
        }
        if (word == "LOOPEND") {
            if (blocks_.empty() || !blocks_.back().loop) {
                if (!blocks_.empty()) Fail("LOOPEND inside the IF opened at line " + std::to_string(blocks_.back().line));
                Fail("LOOPEND without LOOP");
            }
            if (!cursor.AtEnd()) Fail("LOOPEND stands alone");
            uint32_t at = builder_.AddRecords(40, {}, Line());
            for (size_t patch : blocks_.back().endPatches) Patch(patch, at);
            blocks_.pop_back();
            return true;
        }
        if (word == "SKIPTOEND") Fail("SKIPTOEND is placed by the compiler; write ELSEIF or ELSE");
        if (word == "BREAK" || word == "CONTINUE" || word == "LOOPBREAK" || word == "LOOPCONTINUE") {
            if (!cursor.AtEnd() && cursor.Peek().kind == TokenKind::Identifier && AssignOperator(cursor.Peek(1)) >= 0)
                return false;  // the command form: BREAK count=2
            bool loop = word.starts_with("LOOP");
            int count = CountArgument(cursor, word.c_str(), Depth(loop));
            expr::CodeBuilder::Argument argument;
            argument.expression = expr::IntegerCode(count);
            builder_.Add(static_cast<uint8_t>(table_.Find(word)), std::span(&argument, 1), Line());
            return true;
        }
        if (word == "GOSUB" && cursor.Peek().kind == TokenKind::Label) {
            std::vector<expr::CodeBuilder::Argument> arguments(1);
            const std::string& name = cursor.Next().text;
            RequireLabel(name);
            arguments[0].expression = expr::TextCode(name);
            arguments[0].valueType = expr::kArgIntegerAlt;
            ValueList(cursor, "GOSUB", 1, arguments);
            builder_.Add(kGosubCommand, arguments, Line());
            return true;
        }
        if (word == "RETURN" && (cursor.AtEnd() || cursor.IsOperator("("))) {
            std::vector<expr::CodeBuilder::Argument> arguments;
            ValueList(cursor, "RETURN", 0, arguments);
            builder_.Add(kReturnCommand, arguments, Line());
            return true;
        }
        return false;
    }

    // "(v1, v2, ...)": value i (1-based) goes to the integer, real or text id of slot i, by its type.
    void ValueList(TokenCursor& cursor, const char* word, int firstId,
                   std::vector<expr::CodeBuilder::Argument>& arguments) {
        if (cursor.AtEnd()) return;
        cursor.Expect("(");
        int slot = 0;
        while (!cursor.IsOperator(")")) {
            if (++slot > 8) Fail(std::string(word) + " takes at most 8 values");
            ExprPtr value = Parse(cursor);
            expr::CodeBuilder::Argument argument;
            argument.expression = Emit(*value);
            if (value->type == ValueKind::Text) {
                argument.id = static_cast<uint8_t>(firstId + 15 + slot);
                argument.valueType = expr::kArgIntegerAlt;
            } else if (value->type == ValueKind::Real) {
                argument.id = static_cast<uint8_t>(firstId + 7 + slot);
                argument.valueType = expr::kArgReal;
            } else {
                argument.id = static_cast<uint8_t>(firstId - 1 + slot);
                argument.valueType = ValueTypeCode(kNumeric, *value, false);
            }
            arguments.push_back(std::move(argument));
            if (cursor.IsOperator(",")) {
                cursor.Next();
                if (cursor.IsOperator(")")) Fail("a value is missing before ')'");
            } else if (!cursor.IsOperator(")")) {
                Fail("expected ',' or ')', found " + Describe(cursor.Peek()));
            }
        }
        cursor.Next();
        if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the values");
    }

    int Depth(bool loop) const {
        int n = 0;
        for (const auto& b : blocks_) n += b.loop == loop;
        return n;
    }

    void CheckBlocksClosed() {
        if (blocks_.empty()) return;
        line_ = blocks_.back().line;
        Fail(std::string(blocks_.back().loop ? "LOOP without LOOPEND" : "IF without END"));
    }

    void Goto(const std::vector<Token>& tokens) {
        TokenCursor cursor(tokens);
        cursor.Next();
        expr::CodeBuilder::Argument argument;
        argument.id = 0;
        if (cursor.Peek().kind == TokenKind::Label) {
            const std::string& name = cursor.Next().text;
            RequireLabel(name);
            argument.expression = expr::TextCode(name);
            argument.valueType = expr::kArgIntegerAlt;
        } else {
            ExprPtr value = Parse(cursor);
            if (value->type != ValueKind::Text) Fail("GOTO takes *label or a text expression");
            argument.expression = Emit(*value);
            argument.valueType = ValueTypeCode(kString, *value, false);
        }
        if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the label");
        builder_.Add(kGotoCommand, std::span(&argument, 1), Line());
    }

    void RequireLabel(const std::string& name) {
        if (name.size() > formats::kLabelNameLimit) Fail("label name longer than 255 bytes");
        if (!labelSites_.count(name)) Fail("unknown label *" + name);
    }

    static std::string Describe(const Token& t) {
        if (t.kind == TokenKind::End) return "end of line";
        if (t.kind == TokenKind::String) return "a text";
        if (t.kind == TokenKind::Label) return "*" + t.text;
        return "'" + t.text + "'";
    }

    // `referenceAllowed`: a command argument may be a whole output reference (@name).
    ExprPtr Parse(TokenCursor& cursor, bool referenceAllowed = false) {
        ExprPtr e = ParseExpression(cursor, [this](const std::string& name) { return Resolve(name); });
        CheckLimits(*e);
        if (!(referenceAllowed && e->op == Expr::Op::OutputReference) && HasReference(*e))
            Fail("'@' stands only for a whole command argument");
        return e;
    }

    static bool HasReference(const Expr& e) {
        if (e.op == Expr::Op::OutputReference) return true;
        for (const auto& operand : e.operands)
            if (HasReference(*operand)) return true;
        return false;
    }

    // Bounds the evaluator's fixed tables: stack entries, texts per evaluation and index nesting.
    void CheckLimits(const Expr& e) {
        int texts = 0;
        int stack = StackDepth(e, 0, texts);
        if (stack > 250) Fail("expression too large");
        if (texts > 1000) Fail("expression makes too many texts");
    }

    static int StackDepth(const Expr& e, int level, int& texts) {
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
                return std::max(StackDepth(*e.operands[0], level + 1, texts),
                                1 + StackDepth(*e.operands[1], level + 1, texts));
            case Expr::Op::ToText: ++texts; return StackDepth(*e.operands[0], level + 1, texts);
            case Expr::Op::Negate:
            case Expr::Op::ToInteger: return StackDepth(*e.operands[0], level + 1, texts);
            default: return 1;
        }
    }

    std::string Emit(const Expr& e) {
        std::string code;
        EmitExpression(e, code);
        return code;
    }

    // A value that may be written as *label (a label name as text).
    ExprPtr ArgumentValue(TokenCursor& cursor) {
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

    static bool IsVariableOnly(const Expr& e) {
        return (e.op == Expr::Op::Variable && e.prefix == 0) || e.op == Expr::Op::OutputReference;
    }

    void Command(int command, const std::vector<Token>& tokens) {
        const CommandSpec& entry = table_.commands[command];
        TokenCursor cursor(tokens);
        cursor.Next();
        std::vector<expr::CodeBuilder::Argument> arguments;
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
            bool forceReal = (command == kGosubCommand || command == kReturnCommand) && arg.kind == kRaw &&
                             arg.name[0] == 'r';
            if (command == kFltCommand && id == 1) forceReal = true;
            if (command == kIntCommand || command == kFltCommand || command == kStrCommand)
                CheckArrayCreation(command, id, *value);
            if (arg.kind == kString && value->type != ValueKind::Text)
                Fail("argument '" + arg.name + "' of " + entry.name + " takes a text");
            if (arg.kind == kNumeric && value->type == ValueKind::Text && !IsVariableOnly(*value))
                Fail("argument '" + arg.name + "' of " + entry.name + " takes a number");
            if (command == kMessageValueCommand) {
                if (value->type == ValueKind::Text && NeedsRealArithmetic(*value))
                    Fail("MESSAGEVALUE shows a text made with integer arithmetic only; show the real itself");
            }
            if (command == kMessageCommand) {
                auto text = ConstantText(*value);
                if (!text) Fail("MESSAGE takes a constant text");
                argument.expression = *text;
                argument.valueType = expr::kArgIntegerAlt;
            } else {
                argument.expression = Emit(*value);
                argument.valueType = ValueTypeCode(arg.kind, *value, forceReal);
                if (command == kStrCommand && id == 1) argument.valueType = expr::kArgIntegerAlt;
            }
            arguments.push_back(std::move(argument));
            if (arguments.size() > 95) Fail("more than 95 arguments");
        }
        builder_.Add(static_cast<uint8_t>(command), arguments, Line());
    }

    // INT, FLT and STR (re)create a script variable of their own type: `INT var=board[3][4] value=0`. The
    // indices of the target are the new dimension sizes; the declared type must match, because every later
    // use of the variable is compiled by its declaration.
    void CheckArrayCreation(int command, int id, const Expr& value) const {
        const char* name = command == kIntCommand ? "INT" : command == kFltCommand ? "FLT" : "STR";
        ValueKind kind = command == kIntCommand ? ValueKind::Integer
                         : command == kFltCommand ? ValueKind::Real : ValueKind::Text;
        const char* typeWord = command == kIntCommand ? "int" : command == kFltCommand ? "real" : "str";
        if (id == 0) {
            if (value.op != Expr::Op::Variable || value.prefix != 0)
                Fail(std::string(name) + " var= takes a variable, with the new dimension sizes as its indices");
            if (value.variable->number < kFirstNumber)
                Fail(std::string(name) + " cannot change the system variable " + value.variable->name);
            if (value.variable->type != kind)
                Fail(std::string(name) + " makes " + typeWord + " arrays; " + value.variable->name +
                     " is declared otherwise");
        } else if (id == 1) {
            if ((kind == ValueKind::Text) != (value.type == ValueKind::Text))
                Fail(std::string(name) + " value= takes " + (kind == ValueKind::Text ? "a text" : "a number"));
        }
    }

    void Let(const std::vector<Token>& tokens) {
        if (tokens[0].kind == TokenKind::Identifier && !Resolve(tokens[0].text))
            Fail("unknown command or variable '" + tokens[0].text + "'");
        TokenCursor cursor(tokens);
        ExprPtr target = Parse(cursor);
        if (target->op != Expr::Op::Variable || target->prefix != 0) {
            if (tokens[0].kind == TokenKind::Identifier && !Resolve(tokens[0].text) && AssignOperator(tokens[1]) < 0)
                Fail("unknown command or variable '" + tokens[0].text + "'");
            Fail("only a variable or an element can be assigned to");
        }
        int op = AssignOperator(cursor.Peek());
        if (op < 0) {
            if (tokens[0].kind == TokenKind::Identifier && table_.Find(tokens[0].text) < 0 && cursor.AtEnd())
                Fail("unknown command '" + tokens[0].text + "'");
            Fail("expected an assignment operator, found " + Describe(cursor.Peek()));
        }
        cursor.Next();
        ExprPtr value = Parse(cursor);
        if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the value");
        const VariableInfo& v = *target->variable;
        if (v.number < kFirstNumber) {
            auto it = systemWritable_.find(v.number);
            if (it == systemWritable_.end() || !it->second) Fail("system variable " + v.name + " cannot be written");
        }
        expr::CodeBuilder::Argument records[2];
        records[0].id = 0;
        records[0].operatorCode = static_cast<uint8_t>(op);
        records[0].expression = Emit(*target);
        records[1].id = 1;
        records[1].expression = Emit(*value);
        if (v.type == ValueKind::Text) {
            if (op != 0 && op != 1) Fail("a text variable takes only = and +=");
            if (value->type != ValueKind::Text) Fail("a text variable takes a text (write str(...) for a number)");
            uint8_t code = ValueTypeCode(kString, *value, false);
            records[0].valueType = code;
            records[1].valueType = code;
        } else {
            if (value->type == ValueKind::Text) Fail("a number variable takes a number (write int(...) for a text)");
            records[0].valueType = expr::kArgInteger;
            records[1].valueType = ValueTypeCode(kNumeric, *value, v.type == ValueKind::Real);
        }
        builder_.Add(kLetCommand, std::span(records, 2), Line());
    }

    void Initialiser(const std::vector<Token>& tokens) {
        auto found = declarationAt_.find({file_, line_});
        if (found == declarationAt_.end()) return;
        const PendingDeclaration& d = pending_[found->second];
        TokenCursor cursor(tokens);
        while (!cursor.AtEnd() && !cursor.IsOperator("=")) cursor.Next();
        formats::VariableDeclaration declaration;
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
                    if (!std::isfinite(*v)) Fail("initial value out of range");
                    declaration.realValue = *v;
                }
                break;
            }
            case ValueKind::Text: {
                if (value && value->type != ValueKind::Text) Fail("a str's initial value must be a text");
                declaration.textCode = value ? Emit(*value) : expr::TextCode("");
                break;
            }
        }
        title_.variables.entries.push_back(std::move(declaration));
    }

    void MessageLine(const std::string& text) {
        std::string body;
        if (text[0] == '>') {
            body = text.substr(1);
            if (!body.empty() && body[0] == ' ') body.erase(0, 1);
        } else {
            // 「...」 with an optional comment behind the closing bracket.
            size_t close = std::string::npos;
            for (size_t i = 0; i < text.size(); i += dbcs::CharLength(text, i))
                if (text.compare(i, 2, "\x81\x76") == 0) close = i;
            if (close == std::string::npos) Fail("message line without its closing bracket");
            std::string rest = Trim(text.substr(close + 2));
            if (!rest.empty() && rest[0] != ';') Fail("unexpected text after the closing bracket");
            body = text.substr(0, close + 2);
        }
        // {expression} inserts a value; {{ and }} stand for the braces themselves.
        std::string literal;
        auto flush = [&] {
            if (literal.empty()) return;
            if (literal.size() > kMessageLimit) Fail("message text longer than 8190 bytes");
            expr::CodeBuilder::Argument a;
            a.expression = literal;
            a.valueType = expr::kArgIntegerAlt;
            builder_.Add(kMessageCommand, std::span(&a, 1), Line());
            literal.clear();
        };
        for (size_t i = 0; i < body.size();) {
            size_t n = dbcs::CharLength(body, i);
            if (n == 1 && body[i] == '{' && i + 1 < body.size() && body[i + 1] == '{') {
                literal.push_back('{');
                i += 2;
            } else if (n == 1 && body[i] == '}' && i + 1 < body.size() && body[i + 1] == '}') {
                literal.push_back('}');
                i += 2;
            } else if (n == 1 && body[i] == '{') {
                size_t end = dbcs::FindFirst(body, '}', i + 1);
                if (end == std::string::npos) Fail("'{' without its '}' in a message");
                flush();
                std::vector<Token> tokens = Tokens(body.substr(i + 1, end - i - 1));
                TokenCursor cursor(tokens);
                ExprPtr value;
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
        builder_.AddMessageWait(++messageCount_, Line());
    }

    // ---- the rest of the files ----

    void Finish() {
        title_.commands.commands.clear();
        for (const auto& c : table_.commands) {
            formats::CommandInfo info;
            info.name = c.name;
            for (const auto& a : c.arguments) info.arguments.push_back({a.name, a.kind, a.checkClass});
            title_.commands.commands.push_back(std::move(info));
        }
        for (size_t i = 0; i < title_.commands.errorTexts.size(); ++i) title_.commands.errorTexts[i] = table_.errorTexts[i];
        title_.commands.keyTable = table_.keys;

        title_.summary.variableCount = static_cast<uint32_t>(kFirstNumber - 1 + variables_.size());

        for (size_t f = 0; f < sources_.size(); ++f) {
            formats::ScriptListEntry entry;
            entry.number = static_cast<uint32_t>(f);
            entry.name = sources_[f].storedName;
            title_.scriptList.entries.push_back(entry);
        }

        for (const auto& [name, place] : labelPositions_) {
            formats::LabelEntry label;
            label.name = name;
            label.scriptNumber = static_cast<uint16_t>(place.first);
            label.position = place.second;
            label.blockDepth = labelDepths_[name].first;
            label.loopDepth = labelDepths_[name].second;
            title_.labels.labels.push_back(label);
        }
        // Source order (file, then position) makes label numbers predictable.
        std::stable_sort(title_.labels.labels.begin(), title_.labels.labels.end(), [](const auto& a, const auto& b) {
            return a.scriptNumber != b.scriptNumber ? a.scriptNumber < b.scriptNumber : a.position < b.position;
        });
        if (auto error = formats::SortLabels(title_.labels)) throw SourceError(sources_.empty() ? "" : sources_[0].name, 0, error.what);

        // System variables first, then the script variables in declaration order.
        std::vector<formats::VariableDeclaration> declarations;
        for (const auto& s : formats::SystemVariables()) {
            formats::VariableDeclaration d;
            d.scope = 1;
            d.number = s.number;
            d.type = s.type;
            d.dimensions = s.dimensions;
            if (s.type == 3) d.textCode = expr::TextCode("");
            declarations.push_back(std::move(d));
        }
        for (auto& d : title_.variables.entries) declarations.push_back(std::move(d));
        if (declarations.size() > 0xFFFF) throw SourceError(sources_[0].name, 0, "too many variables");
        title_.variables.entries = std::move(declarations);

        title_.errorMessages.entries = EngineErrorMessages();
    }

    static constexpr size_t kFirstNumber = formats::kFirstScriptVariable;

    const std::vector<SourceFile>& sources_;
    const CommandTable& table_;
    CompiledTitle title_;
    size_t file_ = 0;
    int line_ = 0;
    std::set<std::string> directivesSeen_;
    std::map<std::string, LabelSite> labelSites_;
    std::map<std::string, std::pair<uint32_t, uint32_t>> labelPositions_;  // name -> (script, position)
    std::vector<std::unique_ptr<VariableInfo>> variables_;
    std::vector<std::unique_ptr<VariableInfo>> system_;
    mutable std::vector<std::unique_ptr<VariableInfo>> unlisted_;
    std::map<std::string, VariableInfo*> systemByName_;
    std::map<uint16_t, bool> systemWritable_;
    std::map<std::string, VariableInfo*> globals_;
    std::vector<std::map<std::string, VariableInfo*>> locals_;
    std::vector<PendingDeclaration> pending_;
    std::map<std::pair<size_t, int>, size_t> declarationAt_;
    expr::CodeBuilder builder_;
    uint32_t messageCount_ = 0;
    bool hideLocals_ = false;
    std::vector<OpenBlock> blocks_;
    std::map<std::string, std::pair<uint8_t, uint8_t>> labelDepths_;  // name -> (block depth, loop depth)
};

}  // namespace

CompiledTitle CompileTitle(const std::vector<SourceFile>& sources, const CommandTable& table) {
    if (sources.empty()) throw SourceError("", 0, "no .ks source files");
    if (sources.size() > 0xFFFF) throw SourceError("", 0, "too many source files");
    Compiler compiler(sources, table);
    return compiler.Run();
}

std::vector<std::pair<std::string, std::string>> TitleFiles(const CompiledTitle& t) {
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back(formats::kCommandTableName, formats::WriteCommandTable(t.commands));
    files.emplace_back(formats::kSummaryName, formats::WriteScriptSummary(t.summary));
    files.emplace_back(formats::kScriptListName, formats::WriteScriptList(t.scriptList));
    const ScriptKey key = MakeScriptKey();
    for (size_t i = 0; i < t.scripts.size(); ++i)
        files.emplace_back(formats::ScriptCodeName(static_cast<uint32_t>(i)), formats::WriteScriptCode(t.scripts[i], key));
    files.emplace_back(formats::kLabelTableName, formats::WriteLabelTable(t.labels));
    files.emplace_back(formats::kVariableFileName, formats::WriteVariableFile(t.variables));
    files.emplace_back(formats::kErrorMessagesName, formats::WriteErrorMessages(t.errorMessages));
    files.emplace_back("ksbin\\kscfg.kbn", WriteConfigFile(t.config));
    return files;
}

}  // namespace kavrin::kscom
