// Loading the compiled script files of a title.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kavrin {

struct Engine;

// A compiled file whose fields contradict each other or its size; quoted with the file name.
inline constexpr int32_t kDamagedCompiledFile = 900080;

// The compiled files read at start-up, in the order they are read.
enum class CompiledFile { ErrorMessages, CommandTable, Summary, ScriptList, Variables, Labels };

// Loads error messages, commands, summary, list, variables and labels in that order; 0 on success.
int LoadScriptFiles(Engine& engine);
// One step of LoadScriptFiles on bytes already read: decodes the file and takes it into the engine.
// 0, or −1 after a report.
int LoadCompiledFile(Engine& engine, CompiledFile file, std::span<const uint8_t> bytes);
// 1 when script n is loaded (now or before), 0 when its file could not be read.
int LoadScript(Engine& engine, uint32_t scriptNumber);
// Loads script n from its compiled file's bytes, replacing what was loaded for it (no thread may run it then):
// 1, or 0 when the list has no such script or the bytes are refused (reported).
int LoadScriptCode(Engine& engine, uint32_t scriptNumber, std::span<const uint8_t> bytes);
// Label number, or −1.
int FindLabel(const Engine& engine, std::string_view name);

}  // namespace kavrin
