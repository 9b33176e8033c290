// General pixel-row primitives used by composition, text drawing and the filters: fills, copies,
// a two-source blend, halving, and alpha-over (source over a destination that has alpha of its own).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin {

void ZeroFillRow(uint8_t* dst, size_t bytes);
void ByteFillRow(uint8_t* dst, size_t bytes, uint8_t value);
// Fills bytes / 4 pixels with one 32-bit value (0xAARRGGBB as a little-endian word).
void WordFillRow(uint8_t* dst, size_t bytes, uint32_t value);
void CopyRow(uint8_t* dst, const uint8_t* src, size_t bytes);
// out := x - ((op * (x - y) + 255) >> 8) for every byte.
void TwoSourceBlendRow(uint8_t* out, const uint8_t* x, const uint8_t* y, size_t bytes, int op);
// One output pixel per 2 x 2 input pixels (two input rows of 2 x outPixels pixels): each channel the sum >> 2.
void HalveRow(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t outPixels);
// Alpha over: the result alpha is the union of both; colours weigh the source by its share of it.
void AlphaOverRow(uint8_t* dst, const uint8_t* src, size_t bytes);
void AlphaOverOpacityRow(uint8_t* dst, const uint8_t* src, size_t bytes, int op);
// As above after scaling the destination alpha by factor / 256.
void ScaledAlphaOverRow(uint8_t* dst, const uint8_t* src, size_t bytes, int factor);
void ScaledAlphaOverOpacityRow(uint8_t* dst, const uint8_t* src, size_t bytes, int factor, int op);

}  // namespace kavrin
