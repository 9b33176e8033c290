#include "graphics/blend_primitives.h"

#include <algorithm>
#include <cstring>

#include "graphics/blend_tables.h"

namespace kavrin {

void ZeroFillRow(uint8_t* dst, size_t bytes) { std::memset(dst, 0, bytes); }

void ByteFillRow(uint8_t* dst, size_t bytes, uint8_t value) { std::memset(dst, value, bytes); }

void WordFillRow(uint8_t* dst, size_t bytes, uint32_t value) {
    const uint8_t word[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    for (size_t i = 0; i + 4 <= bytes; i += 4) std::memcpy(dst + i, word, 4);
}

void CopyRow(uint8_t* dst, const uint8_t* src, size_t bytes) { std::memmove(dst, src, bytes); }

void TwoSourceBlendRow(uint8_t* out, const uint8_t* x, const uint8_t* y, size_t bytes, int op) {
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(x[i] - ((op * (x[i] - y[i]) + 255) >> 8));
}

void HalveRow(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t outPixels) {
    for (size_t i = 0; i < outPixels; ++i)
        for (int c = 0; c < 4; ++c) {
            const size_t k = i * 8 + static_cast<size_t>(c);
            out[i * 4 + static_cast<size_t>(c)] = static_cast<uint8_t>((upper[k] + upper[k + 4] + lower[k] + lower[k + 4]) >> 2);
        }
}

namespace {

void AlphaOverPixel(const BlendTables& t, uint8_t* d, const uint8_t* s, int destAlpha) {
    const int as = s[3];
    const int result = std::clamp(destAlpha + as - destAlpha * as / 255, 0, 255);
    const int g = t.reciprocal[result][as];
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + (((s[c] - d[c]) * g) >> 8));
    d[3] = static_cast<uint8_t>(result);
}

void AlphaOverOpacityPixel(const BlendTables& t, uint8_t* d, const uint8_t* s, int destAlpha, int op) {
    const int as = s[3];
    // The table index is kept inside its rows whatever the opacity.
    const int result = std::clamp(destAlpha - ((op * (destAlpha * as / 255 - as) + 255) >> 8), 0, 255);
    const int g = op * t.reciprocal[result][as];
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + (((s[c] - d[c]) * g) >> 16));
    d[3] = static_cast<uint8_t>(result);
}

}  // namespace

void AlphaOverRow(uint8_t* dst, const uint8_t* src, size_t bytes) {
    const BlendTables& t = GetBlendTables();
    for (size_t i = 0; i + 4 <= bytes; i += 4) AlphaOverPixel(t, dst + i, src + i, dst[i + 3]);
}

void AlphaOverOpacityRow(uint8_t* dst, const uint8_t* src, size_t bytes, int op) {
    const BlendTables& t = GetBlendTables();
    for (size_t i = 0; i + 4 <= bytes; i += 4) AlphaOverOpacityPixel(t, dst + i, src + i, dst[i + 3], op);
}

void ScaledAlphaOverRow(uint8_t* dst, const uint8_t* src, size_t bytes, int factor) {
    const BlendTables& t = GetBlendTables();
    for (size_t i = 0; i + 4 <= bytes; i += 4) AlphaOverPixel(t, dst + i, src + i, (factor * dst[i + 3]) >> 8);
}

void ScaledAlphaOverOpacityRow(uint8_t* dst, const uint8_t* src, size_t bytes, int factor, int op) {
    const BlendTables& t = GetBlendTables();
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        AlphaOverOpacityPixel(t, dst + i, src + i, (factor * dst[i + 3]) >> 8, op);
}

}  // namespace kavrin
