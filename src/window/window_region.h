// Window regions: the shape of the main window cut from a picture.
#pragma once

#include <vector>

#include "platform/platform.h"

namespace kavrin {

struct Engine;
struct Layer;

// A region holds at most this many rectangles.
inline constexpr size_t kRegionRectangleLimit = 1999;

// The runs of pixels of `layer` that are not black (its alpha is not looked at), row by row from the top, as
// one-row rectangles. False when the picture needs more than kRegionRectangleLimit of them.
bool RegionRectangles(const Layer& layer, std::vector<platform::Rect>& out);
// Shapes the main window after the image layer; false (after telling the player) when the picture is too
// complex for a region.
bool SetRegionFromLayer(Engine& engine, const Layer& layer);

}  // namespace kavrin
