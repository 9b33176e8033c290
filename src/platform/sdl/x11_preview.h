// The screen saver's preview on an X11 desktop, whose settings name the preview window by its X window id.
#pragma once

#include <cstdint>
#include <vector>

namespace kavrin::platform {

// Shows the picture (top-down BGRA) 1:1 at the top left of a black child of X window `parent` and returns
// once the parent is destroyed. False when there is no X display or `parent` names no window.
bool ShowPreviewInX11Window(uint64_t parent, const std::vector<uint32_t>& pixels, int width, int height);

}  // namespace kavrin::platform
