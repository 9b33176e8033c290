// Moving an SDL window by its caption on an X11 desktop.
#pragma once

#include <SDL.h>

namespace kavrin::platform {

// Hands the window to the window manager for a move, as a press on its caption at root position (rootX, rootY)
// would; false when the window is not on X11.
bool StartX11WindowMove(SDL_Window* window, int rootX, int rootY);

}  // namespace kavrin::platform
