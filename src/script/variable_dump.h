// The --dump-vars file: every created script variable as JSON, texts in UTF-8.
#pragma once

#include <string>

namespace kavrin {

struct Engine;

// {"1000": {"type": "int"|"real"|"str", "dims": [..], "values": [..]}, ...} in number order.
std::string VariableDumpJson(const Engine& engine);
// Writes the dump; false (with a line on stderr) when the file cannot be written.
bool WriteVariableDump(const Engine& engine, const std::string& path);

}  // namespace kavrin
