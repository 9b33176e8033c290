/*
 * Resamples a packed picture, whose rows are width * 4 bytes apart, into a packed output of width
 * x height pixels. It reads a SourceSpan window that may reach past the picture, and any output
 * sample whose source lies outside is written as zero. The scalers differ only in how they sample:
 * nearest, bilinear, bicubic in double, box average, and two samples per block. The SSE2 bilinear
 * does the same 8-bit-fraction lerps as the reference version, two pixels at a time, and the
 * reference is used when SSE2 is not available. Rotate turns the whole picture about its centre
 * into an output of the same size.
 */
#include "graphics/filter_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/blend_primitives.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrin {

namespace {

// Rows are packed with no padding, so the row stride is width * 4.
const uint8_t* PixelOf(const SourcePicture& s, int64_t column, int64_t row) {
    return s.bytes + (row * s.width + column) * 4;
}

bool Inside(const SourcePicture& s, int64_t column, int64_t row) {
    return column >= 0 && column < s.width && row >= 0 && row < s.height;
}

// Where output pixel i of n falls in a span of `span` source pixels: 8 bits of fraction.
int64_t BilinearPosition(int64_t i, int64_t n, int64_t span) { return ((i * 65536) / n * span) >> 8; }

// Interpolates with an 8-bit fraction, floored: p = 200, q = 100, f = 128 gives 150, and p = 10, q
// = 9, f = 1 gives 9, because -1 >> 8 is -1.
int Lerp8(int p, int q, int fraction) { return p + (((q - p) * fraction) >> 8); }

}  // namespace

void ScaleNearest(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height, uint8_t* out) {
    // Steps are 16.16 fixed point. With a span width of 10 and an output width of 4, the step is
    // 163840, so output column 1 reads source column 2 and output column 3 reads column 7.
    const int64_t stepX = (span.width << 16) / width, stepY = (span.height << 16) / height;
    std::vector<int64_t> columns(static_cast<size_t>(width));
    for (int32_t i = 0; i < width; ++i) {
        const int64_t column = span.left + ((i * stepX) >> 16);
        // The column is the same for every row, so it is computed once. -1 marks a column outside
        // the picture, which comes out as a zero pixel.
        columns[static_cast<size_t>(i)] = column >= 0 && column < source.width ? column : -1;
    }
    for (int32_t j = 0; j < height; ++j) {
        auto* d = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(j) * width * 4);
        const int64_t row = span.firstRow + ((j * stepY) >> 16);
        if (row < 0 || row >= source.height) {
            std::memset(d, 0, static_cast<size_t>(width) * 4);
            continue;
        }
        const uint8_t* s = PixelOf(source, 0, row);
        for (int32_t i = 0; i < width; ++i) {
            const int64_t column = columns[static_cast<size_t>(i)];
            uint32_t pixel = 0;
            if (column >= 0) std::memcpy(&pixel, s + column * 4, 4);
            d[i] = pixel;
        }
    }
}

void ScaleBilinearReference(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height,
                            uint8_t* out) {
    for (int32_t j = 0; j < height; ++j) {
        // With i = 1, n = 4 and a span of 10, the position is 16384 * 10 >> 8 = 640: source pixel
        // 2 with fraction 128, which is 2.5.
        const int64_t posY = BilinearPosition(j, height, span.height);
        // The last row interpolates with itself instead of reading past the picture. nextRow is
        // only read once the Inside check has passed.
        const int64_t row = span.firstRow + (posY >> 8), nextRow = std::min<int64_t>(row + 1, source.height - 1);
        const int fy = static_cast<int>(posY & 255);
        for (int32_t i = 0; i < width; ++i) {
            uint8_t* d = out + (static_cast<size_t>(j) * width + i) * 4;
            const int64_t posX = BilinearPosition(i, width, span.width);
            const int64_t column = span.left + (posX >> 8);
            if (!Inside(source, column, row)) {
                std::memset(d, 0, 4);
                continue;
            }
            // A neighbour beyond the picture's edge repeats the edge.
            const int64_t nextColumn = std::min<int64_t>(column + 1, source.width - 1);
            const int fx = static_cast<int>(posX & 255);
            const uint8_t *p = PixelOf(source, column, row), *q = PixelOf(source, nextColumn, row);
            const uint8_t *r = PixelOf(source, column, nextRow), *s = PixelOf(source, nextColumn, nextRow);
            // All four bytes, alpha included, are interpolated alike.
            for (int c = 0; c < 4; ++c)
                d[c] = static_cast<uint8_t>(Lerp8(Lerp8(p[c], q[c], fx), Lerp8(r[c], s[c], fx), fy));
        }
    }
}

void ScaleBilinear(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height, uint8_t* out) {
#if defined(__SSE2__)
    // The source index and fraction of every output column once; two output pixels per step in 16-bit lanes,
    // where (d << 7) * (f << 1) keeps d * f / 256 in the high half of the product: floor, as >> 8 gives.
    struct Column {
        // Byte offsets within a row let both picture rows share one table.
        int32_t p = -1, q = 0;  // byte offsets of the pixel and its right neighbour; p < 0: outside
        int16_t fraction2 = 0;  // fx << 1
    };
    std::vector<Column> columns(static_cast<size_t>(width));
    for (int32_t i = 0; i < width; ++i) {
        const int64_t posX = BilinearPosition(i, width, span.width);
        const int64_t column = span.left + (posX >> 8);
        Column& c = columns[static_cast<size_t>(i)];
        if (column < 0 || column >= source.width) continue;
        c.p = static_cast<int32_t>(column * 4);
        c.q = static_cast<int32_t>(std::min<int64_t>(column + 1, source.width - 1) * 4);
        c.fraction2 = static_cast<int16_t>((posX & 255) << 1);
    }
    const __m128i zero = _mm_setzero_si128();
    auto load2 = [&](const uint8_t* row, int32_t a, int32_t b) {
        int32_t first, second;
        std::memcpy(&first, row + a, 4);
        std::memcpy(&second, row + b, 4);
        // Widens two 4-byte pixels into eight 16-bit lanes, first pixel low.
        return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(second)), zero);
    };
    auto lerp = [](__m128i p, __m128i q, __m128i fraction2) {
        // (q - p) << 7 fits in int16 because the difference is at most ±255. Multiplied by
        // fraction2 it gives (q - p) * f * 256, and keeping the high 16 bits divides by 65536,
        // flooring the result as Lerp8 does.
        return _mm_add_epi16(p, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(q, p), 7), fraction2));
    };
    for (int32_t j = 0; j < height; ++j) {
        uint8_t* d = out + static_cast<size_t>(j) * width * 4;
        const int64_t posY = BilinearPosition(j, height, span.height);
        const int64_t row = span.firstRow + (posY >> 8);
        if (row < 0 || row >= source.height) {
            std::memset(d, 0, static_cast<size_t>(width) * 4);
            continue;
        }
        const uint8_t* upper = PixelOf(source, 0, row);
        const uint8_t* lower = PixelOf(source, 0, std::min<int64_t>(row + 1, source.height - 1));
        const __m128i fy = _mm_set1_epi16(static_cast<int16_t>((posY & 255) << 1));
        // Columns whose source lies outside, and an odd last column, go one by one.
        auto onePixel = [&](int32_t i) {
            const Column& c = columns[static_cast<size_t>(i)];
            uint8_t* o = d + i * 4;
            if (c.p < 0) {
                std::memset(o, 0, 4);
                return;
            }
            const int across = c.fraction2 >> 1, down = static_cast<int>(posY & 255);
            for (int ch = 0; ch < 4; ++ch)
                o[ch] = static_cast<uint8_t>(Lerp8(Lerp8(upper[c.p + ch], upper[c.q + ch], across),
                                                   Lerp8(lower[c.p + ch], lower[c.q + ch], across), down));
        };
        int32_t i = 0;
        for (; i + 2 <= width; i += 2) {
            const Column& a = columns[static_cast<size_t>(i)];
            const Column& b = columns[static_cast<size_t>(i + 1)];
            // A pair with either column outside goes through the scalar path, so no out-of-range
            // offset is loaded.
            if (a.p < 0 || b.p < 0) {
                onePixel(i);
                onePixel(i + 1);
                continue;
            }
            // The low four lanes carry a's fraction and the high four carry b's, matching the
            // layout from load2.
            const __m128i fx = _mm_unpacklo_epi64(_mm_set1_epi16(a.fraction2), _mm_set1_epi16(b.fraction2));
            const __m128i top = lerp(load2(upper, a.p, b.p), load2(upper, a.q, b.q), fx);
            const __m128i bottom = lerp(load2(lower, a.p, b.p), load2(lower, a.q, b.q), fx);
            // Results already lie in 0..255, so packing with saturation only narrows them. The
            // 8-byte store writes exactly the two pixels.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i * 4), _mm_packus_epi16(lerp(top, bottom, fy), zero));
        }
        if (i < width) onePixel(i);
    }
#else
    ScaleBilinearReference(source, span, width, height, out);
#endif
}

namespace {

double CubicWeight(double t) {
    // Weight is 1 at distance 0 and 0 at distances 1 and 2. Between 1 and 2 it is negative: at 1.5
    // it is -0.125.
    if (t <= 1.0) return 1.0 - 2.0 * t * t + t * t * t;
    if (t <= 2.0) return 4.0 - 8.0 * t + 5.0 * t * t - t * t * t;
    return 0.0;
}

}  // namespace

void ScaleBicubic(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height, uint8_t* out) {
    for (int32_t j = 0; j < height; ++j) {
        const double y = static_cast<double>(span.height) * j / height;
        // baseY and baseX are floors of the exact source position, and the 4 x 4 neighbourhood
        // runs from base - 1 to base + 2.
        const int64_t baseY = static_cast<int64_t>(std::floor(y));
        for (int32_t i = 0; i < width; ++i) {
            const double x = static_cast<double>(span.width) * i / width;
            const int64_t baseX = static_cast<int64_t>(std::floor(x));
            double sums[4] = {0, 0, 0, 0}, weights = 0;
            for (int64_t m = -1; m <= 2; ++m) {
                const int64_t row = span.firstRow + baseY + m;
                if (row < 0 || row >= source.height) continue;
                const double wy = CubicWeight(std::fabs(static_cast<double>(baseY + m) - y));
                for (int64_t n = -1; n <= 2; ++n) {
                    const int64_t column = span.left + baseX + n;
                    if (column < 0 || column >= source.width) continue;
                    const double w = CubicWeight(std::fabs(static_cast<double>(baseX + n) - x)) * wy;
                    const uint8_t* p = PixelOf(source, column, row);
                    // Only samples inside the picture add to weights, and dividing by that total
                    // keeps edges from darkening.
                    weights += w;
                    for (int c = 0; c < 4; ++c) sums[c] += w * p[c];
                }
            }
            uint8_t* d = out + (static_cast<size_t>(j) * width + i) * 4;
            for (int c = 0; c < 4; ++c) {
                // No sample with weight: nothing of the picture is near, as outside it.
                const double v = weights != 0.0 ? std::trunc(sums[c] / weights) : 0.0;
                d[c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
}

void ScaleBoxAverage(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height, uint8_t* out) {
    // One integer factor, taken from the widths alone, sets the block size on both axes, and it is
    // at least 1.
    const int64_t f = std::max<int64_t>(span.width / width, 1);
    for (int32_t j = 0; j < height; ++j) {
        uint8_t* d = out + static_cast<size_t>(j) * width * 4;
        const int64_t row0 = span.firstRow + f * j;
        // When every 2 x 2 block of this output row lies inside the picture, the row goes to
        // HalveRow instead of the general loop.
        if (f == 2 && row0 >= 0 && row0 + 1 < source.height && span.left >= 0 &&
            span.left + 2 * int64_t{width} <= source.width) {
            HalveRow(d, PixelOf(source, span.left, row0), PixelOf(source, span.left, row0 + 1),
                     static_cast<size_t>(width));
            continue;
        }
        const int64_t rowFrom = std::max<int64_t>(row0, 0), rowTo = std::min<int64_t>(row0 + f, source.height);
        for (int32_t i = 0; i < width; ++i) {
            const int64_t column0 = span.left + f * i;
            const int64_t columnFrom = std::max<int64_t>(column0, 0);
            const int64_t columnTo = std::min<int64_t>(column0 + f, source.width);
            // Sums of any ratio are kept whole; only pixels inside the picture count.
            uint64_t sums[4] = {0, 0, 0, 0};
            uint64_t count = 0;
            for (int64_t row = rowFrom; row < rowTo; ++row)
                for (int64_t column = columnFrom; column < columnTo; ++column) {
                    const uint8_t* p = PixelOf(source, column, row);
                    for (int c = 0; c < 4; ++c) sums[c] += p[c];
                    ++count;
                }
            // A block wholly outside the picture has no pixels and comes out as zero.
            for (int c = 0; c < 4; ++c) d[i * 4 + c] = count ? static_cast<uint8_t>(sums[c] / count) : 0;
        }
    }
}

void ScaleTwoSample(const SourcePicture& source, const SourceSpan& span, int32_t width, int32_t height, uint8_t* out) {
    const int64_t f = std::max<int64_t>(span.width / width, 1);
    for (int32_t j = 0; j < height; ++j) {
        uint8_t* d = out + static_cast<size_t>(j) * width * 4;
        const int64_t row = span.firstRow + f * j;
        const int64_t nextRow = std::min<int64_t>(row + 1, source.height - 1);
        for (int32_t i = 0; i < width; ++i) {
            const int64_t column = span.left + f * i;
            if (!Inside(source, column, row)) {
                std::memset(d + i * 4, 0, 4);
                continue;
            }
            // Each output pixel averages the block's first pixel with the pixel f - 1 columns
            // right on the next row, both clamped at the edge. With f = 3 and column 6, the second
            // sample is column 8, one row on.
            const int64_t other = std::min<int64_t>(column + f - 1, source.width - 1);
            const uint8_t *a = PixelOf(source, column, row), *b = PixelOf(source, other, nextRow);
            for (int c = 0; c < 4; ++c) d[i * 4 + c] = static_cast<uint8_t>((a[c] + b[c]) >> 1);
        }
    }
}

void Rotate(const SourcePicture& source, uint32_t degrees, uint8_t* out) {
    const int64_t w = source.width, h = source.height;
    // At 0 degrees the picture is copied unchanged, with no fixed-point rounding.
    if (degrees == 0) {
        std::memcpy(out, source.bytes, static_cast<size_t>(w * h * 4));
        return;
    }
    const double radians = degrees * 3.1415926535 / 180.0;
    // Sine and cosine are 16.16 fixed point, truncated toward zero.
    const auto sine = static_cast<int64_t>(std::sin(radians) * 65536.0);
    const auto cosine = static_cast<int64_t>(std::cos(radians) * 65536.0);
    const int64_t cx = w / 2, cy = h / 2;
    auto* d = reinterpret_cast<uint32_t*>(out);
    for (int64_t y = 0; y < h; ++y) {
        // Both source coordinates move by a constant per column, so they are stepped, not multiplied.
        int64_t fx = (cx << 16) - cosine * cx - sine * (y - cy);
        int64_t fy = (cy << 16) - sine * cx + cosine * (y - cy);
        for (int64_t x = 0; x < w; ++x, fx += cosine, fy += sine) {
            // The shifts floor negative positions too, so a position just left of column 0 gives
            // -1 and is left as a zero pixel.
            const int64_t sx = fx >> 16, sy = fy >> 16;
            uint32_t pixel = 0;
            if (sx >= 0 && sx < w && sy >= 0 && sy < h) std::memcpy(&pixel, source.bytes + (sy * w + sx) * 4, 4);
            *d++ = pixel;
        }
    }
}

}  // namespace kavrin
