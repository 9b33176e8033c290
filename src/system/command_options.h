// CMDOPTION (command 9): the option bytes that change how single commands behave.
#pragma once

namespace kavrin {

struct Engine;

// Argument k + 2, when given, sets option byte k (k = 0..90) to its low byte.
int HandleCmdOption(Engine& engine);

}  // namespace kavrin
