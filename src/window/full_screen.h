// Switching the main window between a window and the full screen.
#pragma once

namespace kavrin {

struct Engine;

// Enters (on) or leaves full screen. Nothing when the state matches already; 1 when it switched, else 0.
// A switch the desktop refuses is reported (105200, 105210; the run goes on) and leaves the window mode.
int SetFullScreen(Engine& engine, bool on);

}  // namespace kavrin
