// DLLCALL: a function of a shared library from the title's folder, called with the engine's fixed arguments.
//
// The function a title's library exports (C linkage, the platform's C calling convention):
//
//   void Function(uintptr_t instance, uintptr_t window, uint32_t valueLow, uint32_t valueHigh,
//                 char* text, int64_t* result, char* output);
//
// See docs/external-libraries.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrin {

struct Engine;

inline constexpr size_t kExternalTextBytes = 4096;  // the text and output buffers handed to the function

using ExternalFunction = void (*)(uintptr_t instance, uintptr_t window, uint32_t valueLow, uint32_t valueHigh,
                                  char* text, int64_t* result, char* output);

// Command 52.
int HandleDllCall(Engine& engine);

// The library's name as DLLCALL reports it (".dll" appended unless it ends so, in any case), and the file
// loaded for it: the same name with ".so" for ".dll". False when the name could reach outside the title's
// folder (a path separator or "..").
bool ExternalLibraryFile(std::string_view scriptName, std::string& reportedName, std::string& fileName);

}  // namespace kavrin
