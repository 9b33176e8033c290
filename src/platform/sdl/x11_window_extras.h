// What SDL does not offer for its windows on an X11 desktop: shapes and stacking without activation.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/platform.h"

namespace kavrin::platform {

// Cuts the window's bounding shape to the rectangles (window pixels, top-down); an empty list leaves none of
// it. False when the window is not on X11 or the server lacks the shape extension.
bool SetX11WindowShape(SDL_Window* window, const std::vector<Rect>& rectangles);
// Top: above its siblings; Bottom: below them; BehindMain: directly below `main`. No focus changes hands.
bool RestackX11Window(SDL_Window* window, ZOrder order, SDL_Window* main);
// Whether the window's X server runs a window manager of today's kind, which full-screen requests go to.
// True where the window is not on X11: the question is X11's.
bool X11HasWindowManager(SDL_Window* window);

}  // namespace kavrin::platform
