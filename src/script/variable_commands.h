// Variable commands: LET (assignment with its nine AssignOps).
#pragma once

namespace kavrin {

struct Engine;

// Command 35.
int HandleLet(Engine& engine);

}  // namespace kavrin
