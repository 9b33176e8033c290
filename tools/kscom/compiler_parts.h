// The compiler's state, shared by its parts: the driver (compiler.cpp), directives, declarations, statements,
// blocks and labels, and the expression checks. Only these files include it.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compiler.h"
#include "diagnostics.h"
#include "expression.h"
#include "formats/expression_code.h"
#include "formats/system_variables.h"
#include "lexer.h"

namespace kavrin::kscom {

using expr::kGosubCommand;
using expr::kGotoCommand;
inline constexpr int kReturnCommand = 54;
inline constexpr int kLetCommand = 35;
inline constexpr int kIntCommand = 32;
inline constexpr int kFltCommand = 16;
inline constexpr int kStrCommand = 68;
inline constexpr int kMessageCommand = 84;
inline constexpr int kMessageValueCommand = 79;
inline constexpr size_t kMessageLimit = 8190;
inline constexpr int64_t kElementLimit = 4000000;

// Block and loop words belong to the structured statements; they are never taken as plain commands with
// meaningless positions.
inline constexpr const char* kBlockWords[] = {"IF",       "ELSEIF", "ELSE",      "END",         "SKIPTOEND", "LOOP",
                                              "LOOPEND",  "BREAK",  "CONTINUE",  "LOOPBREAK",   "LOOPCONTINUE"};
inline constexpr const char* kTypeWords[] = {"int", "real", "str", "local"};

std::string Upper(std::string_view text);
bool IsWord(const Token& token, const char* word);
bool IsTypeWord(const Token& token);
// The assignment operator's code (0 for '=', 1 for '+=', ...), or -1.
int AssignOperator(const Token& token);
// The value-type code of an argument: which evaluator the engine runs on it.
uint8_t ValueTypeCode(uint8_t kind, const Expr& value, bool forceReal);
std::string Describe(const Token& token);
std::string Trim(const std::string& s);
// A message line starts with '>' or with the opening bracket 「 of the source's code page.
bool IsMessageLine(const std::string& text, int codePage);
std::string_view OpeningBracket(int codePage);
std::string_view ClosingBracket(int codePage);

// Thrown for a line whose error follows from an earlier one (a variable whose declaration failed, a label
// that could not be defined): the line is skipped without a second report.
struct ConsequentError {};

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
    Compiler(const std::vector<SourceFile>& sources, const CommandTable& table, Diagnostics& diagnostics)
        : sources_(sources), table_(table), diagnostics_(diagnostics) {}

    CompiledTitle Run();

private:
    static constexpr size_t kFirstNumber = formats::kFirstScriptVariable;
    static constexpr size_t kAllFiles = static_cast<size_t>(-1);

    // ---- driver (compiler.cpp) ----
    [[noreturn]] void Fail(const std::string& message) const;
    // Runs one line's work; a source error there is recorded and the rest of the line skipped.
    template <class Work>
    void Guarded(Work&& work);
    void Record(const std::string& message);
    void CollectDeclarations(size_t f);
    void CompileFile(size_t f);
    void Finish();
    std::vector<Token> Tokens(const std::string& text) const;
    uint32_t Line() const { return static_cast<uint32_t>(line_); }

    // ---- directives.cpp ----
    void Directive(const std::vector<Token>& tokens);

    // ---- declarations.cpp ----
    void CheckVariableName(const Token& t, bool local);
    void Declare(const std::vector<Token>& tokens);
    void DeclareVariable(TokenCursor& cursor, bool local, ValueKind type);
    void DeclareSystemVariables();
    const VariableInfo* Resolve(const std::string& name) const;
    void Initialiser(const std::vector<Token>& tokens);

    // ---- statements.cpp ----
    void Statement(const std::vector<Token>& tokens);
    void Let(const std::vector<Token>& tokens);
    void Command(int command, const std::vector<Token>& tokens);
    void CheckArrayCreation(int command, int id, const Expr& value) const;
    ExprPtr ArgumentValue(TokenCursor& cursor);
    void MessageLine(const std::string& text);

    // ---- blocks.cpp: blocks, loops, calls and labels ----
    struct OpenBlock {
        bool loop = false;
        int line = 0;
        size_t nextPatch = kNoPatch;     // code offset of the length field that takes the next branch's position
        std::vector<size_t> endPatches;  // code offsets of length fields that take the end position
        bool sawElse = false;
    };
    static constexpr size_t kNoPatch = static_cast<size_t>(-1);
    static constexpr int kNestingLimit = 15;

    void DefineLabel(const std::vector<Token>& tokens);
    void PlaceLabel(const std::string& name);
    void RequireLabel(const std::string& name);
    bool ControlStatement(const std::vector<Token>& tokens);
    void OpenIf(TokenCursor& cursor);
    void NextBranch(TokenCursor& cursor, const std::string& word);
    void OpenLoop(TokenCursor& cursor);
    void CloseBlock(TokenCursor& cursor, bool loop);
    void Patch(size_t offset, uint32_t value);
    expr::ArgumentRecord ConditionRecord(TokenCursor& cursor, const char* word);
    int CountArgument(TokenCursor& cursor, const char* word, int open);
    void ValueList(TokenCursor& cursor, const char* word, int firstId,
                   std::vector<expr::CodeBuilder::Argument>& arguments);
    int Depth(bool loop) const;
    void CheckBlocksClosed();
    void Goto(const std::vector<Token>& tokens);

    // ---- compiler_expressions.cpp ----
    // `referenceAllowed`: a command argument may be a whole output reference (@name).
    ExprPtr Parse(TokenCursor& cursor, bool referenceAllowed = false);
    void CheckLimits(const Expr& e);
    std::string Emit(const Expr& e);

    const std::vector<SourceFile>& sources_;
    const CommandTable& table_;
    Diagnostics& diagnostics_;
    CompiledTitle title_;
    size_t file_ = 0;
    int line_ = 0;
    std::set<std::pair<size_t, int>> failedLines_;  // (file, line) of the declarations pass, not compiled again
    std::set<std::string> directivesSeen_;
    std::map<std::string, LabelSite> labelSites_;
    std::set<std::string> brokenLabels_;     // labels whose definition failed
    // Variable names whose declaration failed: (file, name) for a file variable, (kAllFiles, name) for a global.
    std::set<std::pair<size_t, std::string>> brokenVariables_;
    std::map<std::string, std::pair<uint32_t, uint32_t>> labelPositions_;  // name -> (script, position)
    std::vector<std::unique_ptr<VariableInfo>> variables_;
    std::vector<std::unique_ptr<VariableInfo>> system_;
    mutable std::vector<std::unique_ptr<VariableInfo>> unlisted_;
    std::map<std::string, VariableInfo*> systemByName_;
    std::map<uint16_t, bool> systemWritable_;
    std::map<std::string, VariableInfo*> globals_;
    std::vector<std::map<std::string, VariableInfo*>> locals_;
    std::vector<PendingDeclaration> pending_;
    std::set<std::string> localNames_;                       // file variables of every file
    std::set<std::pair<size_t, std::string>> localsByFile_;  // (file, name) of each file variable
    std::map<std::pair<size_t, int>, size_t> declarationAt_;
    expr::CodeBuilder builder_;
    uint32_t messageCount_ = 0;
    bool hideLocals_ = false;
    std::vector<OpenBlock> blocks_;
    std::map<std::string, std::pair<uint8_t, uint8_t>> labelDepths_;  // name -> (block depth, loop depth)
};

}  // namespace kavrin::kscom
