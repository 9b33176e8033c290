// Variable commands: LET (assignment with its nine AssignOps) and INT, FLT, STR (creating arrays).
#pragma once

namespace kavrin {

struct Engine;

// Command 35.
int HandleLet(Engine& engine);
// Commands 32, 16 and 68.
int HandleInt(Engine& engine);
int HandleFlt(Engine& engine);
int HandleStr(Engine& engine);

}  // namespace kavrin
