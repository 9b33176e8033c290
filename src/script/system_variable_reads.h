// Reading system variables (numbers below 1000) from engine state, by number and element.
// One table of reader functions by number; subsystems that add state extend it here.
#pragma once

#include <cstdint>
#include <string>

namespace kavrin {

struct Engine;

// Numbers with no reader (or of another type) read 0, 0.0 or the empty text.
int64_t ReadSystemInteger(Engine& engine, int32_t number, int64_t element);
double ReadSystemReal(Engine& engine, int32_t number, int64_t element);
std::string ReadSystemString(Engine& engine, int32_t number, int64_t element);

}  // namespace kavrin
