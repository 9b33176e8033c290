// The window and cursor commands: CURSOR, WINDOW, WINDOWSHOW and WINDOWINFO.
#pragma once

namespace kavrin {

struct Engine;

// Command 48: cursor visibility and auto-hide, the show triggers, position and shape.
int HandleCursor(Engine& engine);
// Command 81: creates and changes a window, in a fixed order of steps.
int HandleWindow(Engine& engine);
// Command 82: hides a sub window.
int HandleWindowShow(Engine& engine);
// Command 83: one fact about a window into a variable.
int HandleWindowInfo(Engine& engine);

}  // namespace kavrin
