// The pixel kernels of FILTER that keep a picture's geometry: colour operations, threshold, blur, mosaic,
// scatter, flips, fills, and finding the opaque bounds for trimming. Each works on a rectangle of 32-bit
// blue, green, red, alpha pixels whose rows follow each other `stride` bytes apart in memory order (bottom
// row first, as layers keep them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/runtime_random.h"

namespace kavrin {

struct PixelRect {
    uint8_t* bytes = nullptr;  // the first row in memory
    int32_t width = 0;
    int32_t height = 0;
    ptrdiff_t stride = 0;  // bytes from one row to the next in memory
    uint8_t* Row(int32_t row) const { return bytes + row * stride; }
};

// A packed picture of width x height pixels.
inline PixelRect WholePicture(std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
    return PixelRect{reinterpret_cast<uint8_t*>(pixels.data()), width, height, static_cast<ptrdiff_t>(width) * 4};
}

// One table per colour channel, in memory order: blue, green, red. Alpha is never looked up.
using ChannelTables = std::array<std::array<uint8_t, 256>, 3>;
ChannelTables BrightnessTables(uint32_t value);
ChannelTables ToneTables(uint32_t value);
ChannelTables NegativeTables();

// `from` and `to` have the same size and do not overlap; alpha is copied.
void ApplyChannelTables(const PixelRect& from, const PixelRect& to, const ChannelTables& tables);
void Sepia(const PixelRect& from, const PixelRect& to);
void Saturation(const PixelRect& from, const PixelRect& to, uint32_t value);
// Box blur of radius max(value, 1); the square is clipped to the rectangle.
void Blur(const PixelRect& from, const PixelRect& to, uint32_t value);
// Blocks of max(value, 1) pixels from a grid anchored at (width / 2, height / 2) in memory order.
void Mosaic(const PixelRect& from, const PixelRect& to, uint32_t value);
void FlipVertical(const PixelRect& from, const PixelRect& to);
void FlipHorizontal(const PixelRect& from, const PixelRect& to);

// In place.
void Threshold(const PixelRect& picture, uint32_t value);
void Scatter(const PixelRect& picture, uint32_t value, RuntimeRandom& random);
void FillWords(const PixelRect& picture, uint32_t word);
void FillAlpha(const PixelRect& picture, uint8_t alpha);

// The smallest rectangle holding every pixel whose alpha is not 0, in rows from the top; false when there is
// no such pixel.
struct OpaqueBounds {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
bool FindOpaqueBounds(const PixelRect& picture, OpaqueBounds& bounds);

}  // namespace kavrin
