// Engine and OS integration commands: QUIT and ARGNOP.
#pragma once

namespace kavrin {

struct Engine;

// Command 8: end the engine, optionally restarting it.
int HandleQuit(Engine& engine);
// Commands 10, 47, 63 and 76: evaluate and check the arguments, nothing else.
int HandleArgnop(Engine& engine);

}  // namespace kavrin
