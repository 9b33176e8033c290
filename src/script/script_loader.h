// Loading the compiled script files of a title.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavrin {

struct Engine;

// A compiled file whose fields contradict each other or its size; quoted with the file name.
inline constexpr int32_t kDamagedCompiledFile = 900080;

// Loads error messages, commands, summary, list, variables and labels in that order; 0 on success.
int LoadScriptFiles(Engine& engine);
// 1 when script n is loaded (now or before), 0 when its file could not be read.
int LoadScript(Engine& engine, uint32_t scriptNumber);
// Label number, or −1.
int FindLabel(const Engine& engine, std::string_view name);

}  // namespace kavrin
