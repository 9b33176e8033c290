// The compiled script files of a title as the engine holds them after loading.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/crc32.h"
#include "formats/script_formats.h"

namespace kavrin {

struct Engine;

// One script file once loaded: its code and argument areas, descrambled.
struct LoadedScript {
    bool loaded = false;
    std::vector<uint8_t> code;
    std::vector<uint8_t> argData;
};

struct ScriptFiles {
    bool listLoaded = false;
    std::vector<std::string> names;  // source file name per script number
    std::vector<std::string> commandNames;

    ScriptKey key = MakeScriptKey();
    formats::CommandTableFile commandTable;     // commands, argument facts, library error texts, key table
    std::vector<LoadedScript> loaded;           // by script number
    std::vector<formats::LabelEntry> labels;    // label number = index
    std::array<uint32_t, 256> bucketStarts{};
    // The labels a look-up can find (those whose stored CRC-32 is their name's), by name and then number.
    std::vector<uint32_t> labelsByName;
    formats::VariableFile variableFile;         // decoded once globally and once per script
};

// Builds labelsByName for the labels as they stand.
void IndexLabels(ScriptFiles& scripts);

// The source name of a script, or null when the list has no such number.
const std::string* ScriptName(const Engine& engine, uint32_t scriptNumber);
// The facts of one argument of a command, or null when the command table has no such entry.
const formats::CommandArgumentInfo* CommandArgument(const Engine& engine, int command, int id);
// The loaded record of a script, or null when it is not loaded.
const LoadedScript* LoadedScriptRecord(const Engine& engine, uint32_t scriptNumber);

}  // namespace kavrin
