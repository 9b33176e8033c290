// Test support: a whole compiled title in memory, written with the format writers and handed to an
// engine as the compiler's in-memory files.
#pragma once

#include <string>
#include <vector>

#include "core/engine.h"
#include "formats/expression_code.h"
#include "formats/script_formats.h"

namespace kavrin::test {

struct TestTitle {
    TestTitle();

    // 91 commands named CMD0..CMD90 without arguments, except the ones the tests use: QUIT (8),
    // ARGNOP (10: id k has CheckClass k for k = 0..26, id 27 a string, id 28 raw, id 29 kind 7),
    // GOTO (24), GOSUB (25), LET (35), WAIT (80).
    formats::CommandTableFile commands;
    formats::ScriptSummaryFile summary;
    formats::ErrorMessagesFile messages;
    formats::VariableFile variables;
    std::vector<std::string> scriptNames;           // script number = index
    std::vector<expr::CodeBuilder> scripts;         // code per script number
    std::vector<bool> scriptMissing;                // leave a code file out
    formats::LabelTableFile labels;                 // sorted on Install

    // Adds a script and returns its number.
    uint32_t AddScript(const std::string& name);
    void AddLabel(const std::string& name, uint32_t script, uint32_t position, uint8_t blockDepth = 0,
                  uint8_t loopDepth = 0);
    // Declares a global (scope 1) or file (scope 2) variable.
    void Declare(uint16_t number, uint8_t type, std::vector<int32_t> dims, int64_t integer = 0, double real = 0,
                 const std::string& text = "", uint8_t scope = 1, uint16_t script = 0);

    // Writes every file into engine.files.compilerFiles (replacing earlier ones); `replace` lets a test
    // substitute the bytes of one file by name.
    void Install(Engine& engine) const;
    std::vector<std::pair<std::string, std::string>> Files() const;
};

// Replaces (or adds) one in-memory file of an engine.
void SetMemoryFile(Engine& engine, const std::string& name, const std::string& bytes);
void RemoveMemoryFile(Engine& engine, const std::string& name);

}  // namespace kavrin::test
