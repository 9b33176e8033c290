// Engine and OS integration commands: QUIT, ARGNOP and OPTIONSET.
#pragma once

namespace kavrin {

struct Engine;

// Command 8: end the engine, optionally restarting it.
int HandleQuit(Engine& engine);
// Commands 10, 47, 63 and 76: evaluate and check the arguments, nothing else.
int HandleArgnop(Engine& engine);
// Command 31: the keyboard (id 0), joystick (id 1) and mouse (id 2) input switches, each its value's low byte.
int HandleOptionSet(Engine& engine);

}  // namespace kavrin
