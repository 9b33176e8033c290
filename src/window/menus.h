// Rebuilds the menu bar of window `window` from its record's menu name; 0, or -1 after a reported error.
#pragma once

namespace kavrin {

struct Engine;

int BuildMenuBar(Engine& engine, int window);

}  // namespace kavrin
