// A program that carries a preview picture is a screen saver: the desktop's settings start it with switches
// for the preview, the configuration and the saver itself.
#pragma once

namespace kavrin {

struct Engine;

// True when a screen-saver start was handled completely (preview, configuration box, password change, or no
// switch at all) and the process is to exit; false when the engine is to run the title.
bool HandleScreenSaverArguments(Engine& engine);

// Holds the desktop's screen saver and display blanking off while the title's block flag is set, and allows
// them otherwise. A title that runs as the screen saver itself never holds them off.
void ApplyScreenSaverBlock(Engine& engine);

}  // namespace kavrin
