// The title's fixed settings (ksbin\kscfg.kbn) and the screen-saver start.
#pragma once

namespace kavrin {

struct Engine;

// 0 on success; non-zero after a reported failure (start-up then stops).
int LoadConfiguration(Engine& engine);
// True when a screen-saver start was handled completely and the process is to exit.
bool HandleScreenSaverArguments(Engine& engine);

}  // namespace kavrin
