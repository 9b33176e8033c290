/*
 * Holds a compiled title as plain data that tests fill in, turns it into named file images with
 * the format writers, and puts those images into an engine's in-memory compiler files. The
 * constructor sets up a 91-entry command table with a few argument lists, and AddScript, AddLabel
 * and Declare add scripts, labels and variables. Files writes every table and each present
 * script's code, and Install replaces the engine's files with that result. SetMemoryFile and
 * RemoveMemoryFile then edit single entries, so a test can change or drop one file after Install.
 */
#include "support/test_title.h"

#include <algorithm>

namespace kavrin::test {

TestTitle::TestTitle() {
    commands.commands.resize(91);
    for (int i = 0; i < 91; ++i) commands.commands[i].name = "CMD" + std::to_string(i);
    // Replaces the whole entry, so QUIT has one argument instead of none.
    commands.commands[8] = {"QUIT", {{"restart", 0, 0}}};
    auto& argnop = commands.commands[10];
    argnop.name = "ARGNOP";
    // Arguments go in id order, so class k lands at index k, and text, raw and other at 27, 28 and
    // 29.
    for (int k = 0; k <= 26; ++k) argnop.arguments.push_back({"class" + std::to_string(k), 0, uint8_t(k)});
    argnop.arguments.push_back({"text", 1, 0});
    argnop.arguments.push_back({"raw", 2, 0});
    argnop.arguments.push_back({"other", 7, 1});
    commands.commands[24] = {"GOTO", {{"label", 1, 0}}};
    commands.commands[25] = {"GOSUB", {{"label", 2, 0}}};
    commands.commands[35] = {"LET", {{"target", 2, 0}, {"value", 2, 0}}};
    commands.commands[80] = {"WAIT", {{"frames", 0, 1}, {"ms", 0, 1}}};
    for (size_t i = 0; i < commands.errorTexts.size(); ++i) commands.errorTexts[i] = "library error " + std::to_string(i);
    // The cast wraps, so in a table longer than 255 entries the values start again from 0.
    for (size_t i = 0; i < commands.keyTable.size(); ++i) commands.keyTable[i] = static_cast<uint8_t>(i + 1);
    summary.variableCount = 1100;
    summary.summaryValue = 4321;
}

uint32_t TestTitle::AddScript(const std::string& name) {
    scriptNames.push_back(name);
    // The three per-script vectors grow together, so every index is valid in each; a new script
    // has empty code and is written out.
    scripts.emplace_back();
    scriptMissing.push_back(false);
    return static_cast<uint32_t>(scripts.size() - 1);
}

void TestTitle::AddLabel(const std::string& name, uint32_t script, uint32_t position, uint8_t blockDepth,
                         uint8_t loopDepth) {
    // The script number is narrowed to 16 bits.
    labels.labels.push_back({name, 0, position, static_cast<uint16_t>(script), blockDepth, loopDepth});
}

void TestTitle::Declare(uint16_t number, uint8_t type, std::vector<int32_t> dims, int64_t integer, double real,
                        const std::string& text, uint8_t scope, uint16_t script) {
    formats::VariableDeclaration d;
    d.scope = scope;
    d.scriptNumber = script;
    d.number = number;
    d.type = type;
    d.dimensions = std::move(dims);
    d.integerValue = integer;
    d.realValue = real;
    // Only a text variable (type 3) keeps its start text, as the expression code expr::TextCode
    // makes of it.
    d.textCode = type == 3 ? expr::TextCode(text) : std::string();
    variables.entries.push_back(std::move(d));
}

std::vector<std::pair<std::string, std::string>> TestTitle::Files() const {
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back(formats::kErrorMessagesName, formats::WriteErrorMessages(messages));
    files.emplace_back(formats::kCommandTableName, formats::WriteCommandTable(commands));
    files.emplace_back(formats::kSummaryName, formats::WriteScriptSummary(summary));
    formats::ScriptListFile list;
    // Missing scripts still appear in the list; only their code file is left out.
    for (size_t i = 0; i < scriptNames.size(); ++i) list.entries.push_back({uint32_t(i), scriptNames[i], {}});
    files.emplace_back(formats::kScriptListName, formats::WriteScriptList(list));
    files.emplace_back(formats::kVariableFileName, formats::WriteVariableFile(variables));
    // Sorting a copy keeps `labels` in the order they were added and lets Files stay const.
    formats::LabelTableFile sorted = labels;
    formats::SortLabels(sorted);
    files.emplace_back(formats::kLabelTableName, formats::WriteLabelTable(sorted));
    // One key encodes every script's code file.
    const ScriptKey key = MakeScriptKey();
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (scriptMissing[i]) continue;
        formats::ScriptCodeFile code;
        code.code.assign(scripts[i].code.begin(), scripts[i].code.end());
        code.argData.assign(scripts[i].argData.begin(), scripts[i].argData.end());
        files.emplace_back(formats::ScriptCodeName(static_cast<uint32_t>(i)), formats::WriteScriptCode(code, key));
    }
    return files;
}

void TestTitle::Install(Engine& engine) const {
    // Clearing first drops files from an earlier Install or SetMemoryFile, so the engine holds
    // just this title's files.
    engine.files.compilerFiles.clear();
    for (auto& [name, bytes] : Files()) SetMemoryFile(engine, name, bytes);
}

void SetMemoryFile(Engine& engine, const std::string& name, const std::string& bytes) {
    // Removing first keeps one entry per name, compared exactly with case; the new entry goes at
    // the end.
    RemoveMemoryFile(engine, name);
    engine.files.compilerFiles.push_back({name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
}

void RemoveMemoryFile(Engine& engine, const std::string& name) {
    auto& files = engine.files.compilerFiles;
    // Removes every entry of that name; with no match nothing changes.
    files.erase(std::remove_if(files.begin(), files.end(), [&](const MemoryFile& f) { return f.name == name; }),
                files.end());
}

}  // namespace kavrin::test
