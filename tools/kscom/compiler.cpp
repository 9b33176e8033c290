// The compiler's driver: the two passes over every file, error recovery per line, and the files it writes.
#include "compiler.h"

#include <algorithm>

#include "compiler_parts.h"
#include "error_messages.h"

namespace kavrin::kscom {

// ---- small helpers shared by the parts ----

std::string Upper(std::string_view text) {
    // Folds only ASCII a-z; all other bytes are copied unchanged.
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

bool IsWord(const Token& token, const char* word) {
    // Unlike IsTypeWord, this matches without regard to case, but only on identifier tokens.
    return token.kind == TokenKind::Identifier && Upper(token.text) == Upper(word);
}

bool IsTypeWord(const Token& token) {
    // Matches case-sensitively and ignores the token kind; the declarations pass checks for an
    // identifier separately.
    for (const char* w : kTypeWords)
        if (token.text == w) return true;
    return false;
}

int AssignOperator(const Token& token) {
    // The index in this array is the operator code, so "*=" gives 3. Tokens that are not operators
    // give -1 without a text comparison.
    static const char* const kAssignOperators[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    if (token.kind != TokenKind::Operator) return -1;
    for (int i = 0; i < 9; ++i)
        if (token.text == kAssignOperators[i]) return i;
    return -1;
}

uint8_t ValueTypeCode(uint8_t kind, const Expr& value, bool forceReal) {
    // Real evaluation is chosen when the caller forces it or the value itself needs real
    // arithmetic. A string argument or a text value selects the text pair of codes, otherwise the
    // numeric pair.
    bool real = forceReal || NeedsRealArithmetic(value);
    if (kind == kString || value.type == ValueKind::Text) return real ? expr::kArgRealText : expr::kArgIntegerAlt;
    return real ? expr::kArgReal : expr::kArgInteger;
}

std::string Describe(const Token& t) {
    // Renders a token for error messages: end of line and texts by description, a label with its
    // '*', everything else quoted.
    if (t.kind == TokenKind::End) return "end of line";
    if (t.kind == TokenKind::String) return "a text";
    if (t.kind == TokenKind::Label) return "*" + t.text;
    return "'" + t.text + "'";
}

std::string Trim(const std::string& s) {
    // Strips only spaces and tabs from both ends; an all-blank line becomes empty, which the
    // passes skip.
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

std::string_view OpeningBracket(int codePage) { return codePage == 932 ? "\x81\x75" : "\xA1\xB8"; }
std::string_view ClosingBracket(int codePage) { return codePage == 932 ? "\x81\x76" : "\xA1\xB9"; }

bool IsMessageLine(const std::string& text, int codePage) {
    // Reads text[0], so the text must not be empty; both callers skip empty lines before calling
    // this.
    return text[0] == '>' || text.compare(0, 2, OpeningBracket(codePage)) == 0;
}

// ---- the driver ----

void Compiler::Fail(const std::string& message) const { throw SourceError(sources_[file_].name, line_, message); }

// Reports against the current file_ and line_, so a step that records an error must set those
// first.
void Compiler::Record(const std::string& message) { diagnostics_.Add(file_, sources_[file_].name, line_, message); }

template <class Work>
void Compiler::Guarded(Work&& work) {
    // A SourceError or any other std::exception, such as the runtime_error for nesting too deep,
    // is recorded against the current line. A ConsequentError adds no diagnostic, so the line
    // counts as compiled without error.
    try {
        work();
    } catch (const SourceError& e) {
        Record(e.what());
    } catch (const ConsequentError&) {
        // Reported already, where it began.
    } catch (const std::exception& e) {
        Record(e.what());
    }
}

CompiledTitle Compiler::Run() {
    try {
        // System variables are declared first so that Resolve finds "sys." names while pass 1
        // evaluates declarations.
        DeclareSystemVariables();
        for (size_t f = 0; f < sources_.size(); ++f) CollectDeclarations(f);
        // locals_ is built only after pass 1, so during pass 1 Resolve sees no file variables
        // (file_ < locals_.size() is false) and resolves only globals and system variables.
        locals_.resize(sources_.size());
        for (auto& d : pending_) {
            if (d.local) locals_[d.file][d.variable->name] = d.variable;
        }
        // CompileFile writes title_.scripts[f], so this must be sized before pass 2.
        title_.scripts.resize(sources_.size());
        for (size_t f = 0; f < sources_.size(); ++f) CompileFile(f);
        // Finish runs only when no error was recorded, so a title with errors lacks the command,
        // label, variable and list data.
        if (diagnostics_.Empty()) Finish();
    } catch (const TooManyErrors&) {
        // The errors so far are what the author gets to read.
    }
    return std::move(title_);
}

std::vector<Token> Compiler::Tokens(const std::string& text) const {
    std::vector<Token> tokens;
    std::string error;
    if (!Tokenize(text, tokens, error)) Fail(error);
    return tokens;
}

// Pass 1: directives, labels and declarations of every file, so that statements may use what a later line or
// another file declares.
void Compiler::CollectDeclarations(size_t f) {
    file_ = f;
    const auto& lines = sources_[f].lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        line_ = static_cast<int>(i + 1);
        std::string text = Trim(lines[i]);
        if (text.empty() || IsMessageLine(text, sources_[file_].codePage)) continue;
        // Comparing the diagnostic count before and after the work marks lines that recorded an
        // error. Pass 2 skips those lines, so each error is reported once.
        size_t before = diagnostics_.Count();
        Guarded([&] {
            text = StripComment(text);
            std::vector<Token> tokens = Tokens(text);
            // A line holding only a comment tokenises to a lone End token and has nothing to
            // declare.
            if (tokens[0].kind == TokenKind::End) return;
            if (text[0] == '#') {
                Directive(tokens);
            } else if (tokens[0].kind == TokenKind::Label) {
                DefineLabel(tokens);
            } else if (tokens[0].kind == TokenKind::Identifier && IsTypeWord(tokens[0])) {
                Declare(tokens);
            }
        });
        if (diagnostics_.Count() != before) failedLines_.insert({f, line_});
    }
}

// Pass 2: the statements of one file.
void Compiler::CompileFile(size_t f) {
    file_ = f;
    // Code and argument data are collected per file, so the builder, message count and open blocks
    // start empty for each script.
    builder_ = expr::CodeBuilder();
    messageCount_ = 0;
    blocks_.clear();
    const auto& lines = sources_[f].lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        line_ = static_cast<int>(i + 1);
        if (failedLines_.count({f, line_})) continue;
        std::string text = Trim(lines[i]);
        if (text.empty()) continue;
        Guarded([&] {
            // Message lines are tested before comments are stripped, so their whole text reaches
            // MessageLine.
            if (IsMessageLine(text, sources_[file_].codePage)) {
                MessageLine(text);
                return;
            }
            text = StripComment(text);
            std::vector<Token> tokens = Tokens(text);
            // Directives were handled in pass 1 and are not compiled again.
            if (tokens[0].kind == TokenKind::End || text[0] == '#') return;
            Statement(tokens);
        });
    }
    // Blocks still open at the end of the file are reported before the code is copied into the
    // script.
    CheckBlocksClosed();
    formats::ScriptCodeFile& script = title_.scripts[f];
    script.code.assign(builder_.code.begin(), builder_.code.end());
    script.argData.assign(builder_.argData.begin(), builder_.argData.end());
}

// The files besides the scripts, once every script compiled.
void Compiler::Finish() {
    title_.commands.commands.clear();
    for (const auto& c : table_.commands) {
        formats::CommandInfo info;
        info.name = c.name;
        for (const auto& a : c.arguments) info.arguments.push_back({a.name, a.kind, a.checkClass});
        title_.commands.commands.push_back(std::move(info));
    }
    for (size_t i = 0; i < title_.commands.errorTexts.size(); ++i) title_.commands.errorTexts[i] = table_.errorTexts[i];
    title_.commands.keyTable = table_.keys;

    // Script variables are numbered from kFirstNumber, so this equals the highest number assigned;
    // with three script variables it is kFirstNumber + 2.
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
        // operator[] inserts (0, 0) for a label with no recorded depths.
        label.blockDepth = labelDepths_[name].first;
        label.loopDepth = labelDepths_[name].second;
        title_.labels.labels.push_back(label);
    }
    // Source order (file, then position) makes label numbers predictable.
    std::stable_sort(title_.labels.labels.begin(), title_.labels.labels.end(), [](const auto& a, const auto& b) {
        return a.scriptNumber != b.scriptNumber ? a.scriptNumber < b.scriptNumber : a.position < b.position;
    });
    file_ = 0;
    line_ = 0;
    // A sorting error ends Finish, leaving the variable and error-message files unfilled.
    if (auto error = formats::SortLabels(title_.labels)) return Record(error.what);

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
    // These entries were appended by Initialiser during pass 2; they are placed after the system
    // variables.
    for (auto& d : title_.variables.entries) declarations.push_back(std::move(d));
    if (declarations.size() > 0xFFFF) return Record("too many variables");
    title_.variables.entries = std::move(declarations);

    title_.errorMessages.entries = EngineErrorMessages();
}

CompiledTitle CompileTitle(const std::vector<SourceFile>& sources, const CommandTable& table,
                           Diagnostics& diagnostics) {
    // An empty list has no file name to report against, so the name is left empty.
    if (sources.empty() || sources.size() > 0xFFFF) {
        diagnostics.Add(0, sources.empty() ? "" : sources[0].name, 0,
                        sources.empty() ? "no .ks source files" : "too many source files");
        return {};
    }
    Compiler compiler(sources, table, diagnostics);
    return compiler.Run();
}

std::vector<std::pair<std::string, std::string>> TitleFiles(const CompiledTitle& t) {
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back(formats::kCommandTableName, formats::WriteCommandTable(t.commands));
    files.emplace_back(formats::kSummaryName, formats::WriteScriptSummary(t.summary));
    files.emplace_back(formats::kScriptListName, formats::WriteScriptList(t.scriptList));
    // One key is made per call and used for every script file written by it.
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
