/*
 * Row primitives over byte counts of 4-byte pixels. The fills and the copy hand the whole count to
 * the C library. The two-source blend has an SSE2 loop over 16-byte blocks, and a scalar loop
 * finishes whatever it leaves. The alpha-over rows take a weight from the shared reciprocal table
 * of GetBlendTables. All four alpha-over rows share two per-pixel helpers; the scaled rows only
 * shrink the destination alpha they pass in. Loops that go pixel by pixel ignore the bytes after
 * the last whole pixel.
 */
#include "graphics/blend_primitives.h"

#include <algorithm>
#include <cstring>

#include "graphics/blend_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrin {

void ZeroFillRow(uint8_t* dst, size_t bytes) { std::memset(dst, 0, bytes); }

void ByteFillRow(uint8_t* dst, size_t bytes, uint8_t value) { std::memset(dst, value, bytes); }

void WordFillRow(uint8_t* dst, size_t bytes, uint32_t value) {
    // The bytes are spelled out low first, so the stored order does not depend on the host's
    // endianness.
    const uint8_t word[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    // A tail of fewer than 4 bytes is left unwritten.
    for (size_t i = 0; i + 4 <= bytes; i += 4) std::memcpy(dst + i, word, 4);
}

// memmove, so dst and src may overlap.
void CopyRow(uint8_t* dst, const uint8_t* src, size_t bytes) { std::memmove(dst, src, bytes); }

void TwoSourceBlendRow(uint8_t* out, const uint8_t* x, const uint8_t* y, size_t bytes, int op) {
    size_t i = 0;
#if defined(__SSE2__)
    // x - ((op (x - y) + 255) >> 8) is x + ((op (y - x)) >> 8); in 16-bit lanes (y - x) << 7 times op << 1
    // leaves (y - x) op / 256 in the high half of the product, floored as the shift floors.
    if (op >= 0 && op <= 256) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i weight = _mm_set1_epi16(static_cast<int16_t>(op << 1));
        auto half = [&](__m128i a, __m128i b) {
            return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(b, a), 7), weight));
        };
        // The result lies between x and y, so the saturating pack loses nothing. Bytes after the
        // last whole 16 are done by the loop below.
        for (; i + 16 <= bytes; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
            const __m128i low = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i high = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
        }
    }
#endif
    // Example: x = 200, y = 100, op = 128 gives 200 - ((12800 + 255) >> 8) = 200 - 50 = 150.
    for (; i < bytes; ++i) out[i] = static_cast<uint8_t>(x[i] - ((op * (x[i] - y[i]) + 255) >> 8));
}

void HalveRow(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t outPixels) {
    for (size_t i = 0; i < outPixels; ++i)
        for (int c = 0; c < 4; ++c) {
            // k is channel c of input pixel 2i; k + 4 is the same channel of pixel 2i + 1.
            const size_t k = i * 8 + static_cast<size_t>(c);
            // The average is truncated: 1 + 2 + 2 + 2 = 7 gives 1.
            out[i * 4 + static_cast<size_t>(c)] = static_cast<uint8_t>((upper[k] + upper[k + 4] + lower[k] + lower[k + 4]) >> 2);
        }
}

namespace {

void AlphaOverPixel(const BlendTables& t, uint8_t* d, const uint8_t* s, int destAlpha) {
    const int as = s[3];
    // For example, 128 over 128 gives 128 + 128 - 16384 / 255 = 128 + 128 - 64 = 192. The clamp
    // keeps the first table index within 0..255.
    const int result = std::clamp(destAlpha + as - destAlpha * as / 255, 0, 255);
    // The table is indexed by the result alpha and then the source alpha, and its value moves each
    // colour g / 256 of the way from d to s.
    const int g = t.reciprocal[result][as];
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + (((s[c] - d[c]) * g) >> 8));
    d[3] = static_cast<uint8_t>(result);
}

void AlphaOverOpacityPixel(const BlendTables& t, uint8_t* d, const uint8_t* s, int destAlpha, int op) {
    const int as = s[3];
    // The table index is kept inside its rows whatever the opacity.
    const int result = std::clamp(destAlpha - ((op * (destAlpha * as / 255 - as) + 255) >> 8), 0, 255);
    // The opacity multiplies the table weight, so the colour step below shifts by 16 rather than
    // 8.
    const int g = op * t.reciprocal[result][as];
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + (((s[c] - d[c]) * g) >> 16));
    d[3] = static_cast<uint8_t>(result);
}

}  // namespace

void AlphaOverRow(uint8_t* dst, const uint8_t* src, size_t bytes) {
    const BlendTables& t = GetBlendTables();
    // The destination alpha is read before the pixel is rewritten.
    for (size_t i = 0; i + 4 <= bytes; i += 4) AlphaOverPixel(t, dst + i, src + i, dst[i + 3]);
}

void AlphaOverOpacityRow(uint8_t* dst, const uint8_t* src, size_t bytes, int op) {
    const BlendTables& t = GetBlendTables();
    for (size_t i = 0; i + 4 <= bytes; i += 4) AlphaOverOpacityPixel(t, dst + i, src + i, dst[i + 3], op);
}

void ScaledAlphaOverRow(uint8_t* dst, const uint8_t* src, size_t bytes, int factor) {
    const BlendTables& t = GetBlendTables();
    // For example, factor 128 halves the destination alpha before the union is formed.
    for (size_t i = 0; i + 4 <= bytes; i += 4) AlphaOverPixel(t, dst + i, src + i, (factor * dst[i + 3]) >> 8);
}

void ScaledAlphaOverOpacityRow(uint8_t* dst, const uint8_t* src, size_t bytes, int factor, int op) {
    const BlendTables& t = GetBlendTables();
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        AlphaOverOpacityPixel(t, dst + i, src + i, (factor * dst[i + 3]) >> 8, op);
}

}  // namespace kavrin
