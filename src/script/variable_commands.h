// Variable commands: LET (assignment with its nine AssignOps) and INT, FLT, STR (creating arrays).
#pragma once

#include <cstdint>

namespace kavrin {

struct Engine;

// Applies an AssignOp to an integer; false when the value stays as it is (a divisor 0, an unknown code).
bool ApplyIntegerAssignOp(uint8_t op, int64_t& element, int64_t value);

// Command 35.
int HandleLet(Engine& engine);
// Commands 32, 16 and 68.
int HandleInt(Engine& engine);
int HandleFlt(Engine& engine);
int HandleStr(Engine& engine);

}  // namespace kavrin
