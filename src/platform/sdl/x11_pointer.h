// Where the pointer is, asked of the X server itself.
#pragma once

#include <SDL.h>

namespace kavrin::platform {

// The pointer's position relative to the window's top-left corner (outside the window too); false when the
// window is not on X11 or the pointer is on another screen.
bool QueryX11Pointer(SDL_Window* window, int& x, int& y);

}  // namespace kavrin::platform
