// The compiled script files of a title as the engine holds them after loading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrin {

struct Engine;

struct ScriptFiles {
    bool listLoaded = false;
    std::vector<std::string> names;  // source file name per script number
    std::vector<std::string> commandNames;
};

// The source name of a script, or null when the list has no such number.
const std::string* ScriptName(const Engine& engine, uint32_t scriptNumber);

}  // namespace kavrin
