// The catalogue of system variables (numbers 0 to 999): number, script-level name, type and dimensions.
// The compiler declares them in ksv.kbn from this table, so that index bounds are checked like any
// other variable's; the engine reads their values from its own state (script/system_variable_reads).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kavrin::formats {

struct SystemVariableInfo {
    uint16_t number = 0;
    std::string_view name;  // readable name for tools (the compiler may prefix it, e.g. "sys.")
    uint8_t type = 1;       // 1 integer, 2 real, 3 string
    std::vector<int32_t> dimensions;  // empty for a single element
    bool writable = false;  // LET may store into it
};

// Every listed system variable in ascending number order. Numbers not listed are not system variables
// that the engine reads; a read of one yields zero or the empty text.
std::span<const SystemVariableInfo> SystemVariables();
// The entry for a number, or null.
const SystemVariableInfo* FindSystemVariable(uint16_t number);

inline constexpr uint16_t kFirstScriptVariable = 1000;

}  // namespace kavrin::formats
