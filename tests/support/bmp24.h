// Test support: 24-bit BMP files of the kind a screen saver's preview picture must be.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kavrin::test {

// A BMP with a 40-byte header, the rows at offset 54 (padded to 4 bytes), bottom-up, or top-down for a
// negative height. `colour(x, y)` gives 0xRRGGBB for the pixel in row y counted from the top.
std::string Bmp24(int width, int height, const std::function<uint32_t(int x, int y)>& colour);

}  // namespace kavrin::test
