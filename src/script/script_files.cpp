/*
 * Gives bounds-checked access to the loaded script data, returning null for numbers outside the
 * tables. IndexLabels builds the sorted label index that FindLabel searches.
 */
#include "script/script_files.h"

#include <algorithm>

#include "core/engine.h"

namespace kavrin {

const std::string* ScriptName(const Engine& engine, uint32_t scriptNumber) {
    // Names are read only after the script list has loaded.
    if (!engine.scripts.listLoaded || scriptNumber >= engine.scripts.names.size()) return nullptr;
    return &engine.scripts.names[scriptNumber];
}

const formats::CommandArgumentInfo* CommandArgument(const Engine& engine, int command, int id) {
    const auto& commands = engine.scripts.commandTable.commands;
    if (command < 0 || static_cast<size_t>(command) >= commands.size()) return nullptr;
    const auto& arguments = commands[command].arguments;
    if (id < 0 || static_cast<size_t>(id) >= arguments.size()) return nullptr;
    return &arguments[id];
}

const LoadedScript* LoadedScriptRecord(const Engine& engine, uint32_t scriptNumber) {
    // A slot can exist for a script number without its code having been loaded yet.
    if (scriptNumber >= engine.scripts.loaded.size() || !engine.scripts.loaded[scriptNumber].loaded) return nullptr;
    return &engine.scripts.loaded[scriptNumber];
}

}  // namespace kavrin

namespace kavrin {

void IndexLabels(ScriptFiles& scripts) {
    const auto& labels = scripts.labels;
    std::vector<uint32_t>& byName = scripts.labelsByName;
    byName.clear();
    // A label whose stored CRC-32 is not its name's is never found: a look-up compares both.
    for (uint32_t i = 0; i < labels.size(); ++i)
        if (labels[i].crc == Crc32(labels[i].name)) byName.push_back(i);
    // stable_sort keeps labels with the same name in ascending label number. FindLabel's search by
    // number within one name depends on that order.
    std::stable_sort(byName.begin(), byName.end(),
                     [&](uint32_t a, uint32_t b) { return labels[a].name < labels[b].name; });
}

}  // namespace kavrin
