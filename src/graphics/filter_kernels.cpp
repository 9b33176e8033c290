/*
 * Implements the FILTER kernels that keep a picture's size, each working on PixelRect rows reached
 * through Row(). Per-channel colour changes are built once as three 256-entry tables (brightness,
 * tone, negative), which ApplyChannelTables then looks up for every pixel. Sepia, Saturation,
 * Blur, Mosaic and the flips read `from` and write `to`, copying or carrying alpha. Threshold,
 * Scatter and the fills change the picture in place. FindOpaqueBounds scans only alpha, and
 * returns rows counted from the top even though rows are stored bottom first.
 */
#include "graphics/filter_kernels.h"

#include <algorithm>
#include <cstring>

namespace kavrin {

namespace {

// Limits an int to a byte: 300 gives 255 and -7 gives 0.
uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// floor(n / d) for 0 <= n < 2^27 and 1 <= d <= 1024 as a multiply and a shift: with m = ceil(2^37 / d), the
// error of m times n stays below 2^37, so the quotient comes out exact.
struct ExactDivisor {
    uint64_t multiplier = 0;
    // The divisor is rounded up, so the product overshoots n / d by less than one step and the
    // shift floors it. The default d = 1 gives 2^37, and Divide then returns n unchanged. With n
    // below 2^27 and the multiplier at most 2^37, the product stays below 2^64.
    explicit ExactDivisor(uint32_t d = 1) : multiplier(((uint64_t{1} << 37) + d - 1) / d) {}
    uint32_t Divide(uint32_t n) const { return static_cast<uint32_t>((n * multiplier) >> 37); }
};

}  // namespace

// Value 128 leaves every level unchanged, and the offset is value - 128 for all three channels.
// With value 160, level 240 becomes 272 and is clamped to 255.
ChannelTables BrightnessTables(uint32_t value) {
    ChannelTables t;
    for (int c = 0; c < 256; ++c) t[0][c] = Clamp255(c + static_cast<int>(value) - 128);
    t[1] = t[2] = t[0];
    return t;
}

// Each channel takes its own byte of value, the low byte for blue. Below 128 the channel is scaled
// toward 0: with k = 64, level 200 loses 200 * 64 >> 7 = 100 and becomes 100. Above 128 it moves
// toward 255: with k = 192, level 100 gains 155 * 64 >> 7 = 77 and becomes 177. At k = 128 it is
// left as it is.
ChannelTables ToneTables(uint32_t value) {
    ChannelTables t;
    for (int channel = 0; channel < 3; ++channel) {
        const int k = static_cast<int>((value >> (8 * channel)) & 0xFF);
        const int down = k <= 128 ? 128 - k : 0;
        const int up = k >= 128 ? k - 128 : 0;
        for (int c = 0; c < 256; ++c)
            t[channel][c] = static_cast<uint8_t>(c + (((255 - c) * up) >> 7) - ((c * down) >> 7));
    }
    return t;
}

ChannelTables NegativeTables() {
    ChannelTables t;
    for (int c = 0; c < 256; ++c) t[0][c] = static_cast<uint8_t>(255 - c);
    t[1] = t[2] = t[0];
    return t;
}

// Each colour byte indexes the table of its own channel, so the three channels can map
// differently. Alpha bypasses the tables.
void ApplyChannelTables(const PixelRect& from, const PixelRect& to, const ChannelTables& tables) {
    for (int32_t r = 0; r < from.height; ++r) {
        const uint8_t* s = from.Row(r);
        uint8_t* d = to.Row(r);
        for (int32_t x = 0; x < from.width; ++x, s += 4, d += 4) {
            d[0] = tables[0][s[0]];
            d[1] = tables[1][s[1]];
            d[2] = tables[2][s[2]];
            d[3] = s[3];
        }
    }
}

void Sepia(const PixelRect& from, const PixelRect& to) {
    for (int32_t r = 0; r < from.height; ++r) {
        const uint8_t* s = from.Row(r);
        uint8_t* d = to.Row(r);
        for (int32_t x = 0; x < from.width; ++x, s += 4, d += 4) {
            // The three weights add to 1024, so l peaks at 255 * 1024 * 1024 = 267386880, which
            // fits in int32_t. At that peak blue comes to 210 and green to 254, which is why only
            // red needs an upper limit.
            const int32_t l = (117 * s[0] + 601 * s[1] + 306 * s[2]) * 1024;
            // Division truncates toward zero, so small negative sums come out as 0 before the limit.
            d[0] = static_cast<uint8_t>(std::max((l - 46347025) / (1 << 20), 0));
            d[1] = static_cast<uint8_t>(std::max((l - 287585) / (1 << 20), 0));
            // The offset here is positive, so l plus it never goes negative, and the shift gives
            // the same floor as the division above.
            d[2] = static_cast<uint8_t>(std::min((l + 18748416) >> 20, 255));
            d[3] = s[3];
        }
    }
}

void Saturation(const PixelRect& from, const PixelRect& to, uint32_t value) {
    // A table of floor(sum / 3) for every possible sum, 0 through 3 * 255 = 765, replaces a
    // division per pixel.
    std::array<uint8_t, 766> third;
    for (int i = 0; i < 766; ++i) third[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 3);
    const int v = static_cast<int>(value);
    for (int32_t r = 0; r < from.height; ++r) {
        const uint8_t* s = from.Row(r);
        uint8_t* d = to.Row(r);
        for (int32_t x = 0; x < from.width; ++x, s += 4, d += 4) {
            const int grey = third[static_cast<size_t>(s[0] + s[1] + s[2])];
            // Below 128 each channel moves toward grey by (128 - v) / 128: v = 0 gives pure grey,
            // and v = 64 goes halfway. From 128 upward the else branch runs, and v = 128 changes
            // nothing.
            if (v < 128) {
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] + (((grey - s[c]) * (128 - v)) >> 7));
            } else {
                // Strengthening stops where the first channel would leave 0..255, so hues keep their balance.
                int strength = v - 128;
                for (int c = 0; c < 3; ++c) {
                    const int spread = s[c] - grey;
                    const int result = s[c] + ((spread * strength) >> 7);
                    // The spread is positive here, since only a positive spread can push the
                    // result up. Worked case: s = 250, grey = 150, strength 64 gives 300, so
                    // strength drops to 5 * 128 / 100 = 6. The smallest cap over all three
                    // channels is then used for every channel.
                    if (result >= 256) strength = std::min(strength, ((255 - s[c]) * 128) / spread);
                    else if (result < 0) strength = std::min(strength, (s[c] * -128) / spread);
                }
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] + (((s[c] - grey) * strength) >> 7));
            }
            d[3] = s[3];
        }
    }
}

void Blur(const PixelRect& from, const PixelRect& to, uint32_t value) {
    const int32_t w = from.width, h = from.height;
    if (w <= 0 || h <= 0) return;
    // Radii beyond the picture average the same pixels as the picture's own size.
    const int32_t radius = static_cast<int32_t>(std::clamp<uint32_t>(value, 1, static_cast<uint32_t>(std::max(w, h))));
    // Sums over the square are column sums over the rows in reach, slid along the row; both counts divide
    // in turn, which floors exactly as the count of the square would.
    std::vector<ExactDivisor> divisors(static_cast<size_t>(2 * radius + 2));
    // Entry d divides by d, for clipped spans of 1 to 2 * radius + 1 pixels. Entry 0 is never
    // chosen.
    for (size_t d = 1; d < divisors.size(); ++d) divisors[d] = ExactDivisor(static_cast<uint32_t>(d));
    // Column sums with radius + 1 empty columns on each side, so that the window slides without tests.
    const int32_t pad = radius + 1;
    // Columns are read from x - radius - 1 up to x + radius, which spans -radius - 1 through w - 1
    // + radius. The padding covers both ends, and its zeros add nothing.
    std::vector<uint32_t> padded(static_cast<size_t>(w + 2 * pad) * 3, 0);
    uint32_t* columns = padded.data() + static_cast<size_t>(pad) * 3;
    // A sign of ~0u subtracts, through unsigned wrap-around, so one routine both adds and removes
    // a row.
    auto addRow = [&](int32_t row, uint32_t sign) {
        const uint8_t* s = from.Row(row);
        for (int32_t x = 0; x < w; ++x, s += 4) {
            columns[x * 3] += sign * s[0];
            columns[x * 3 + 1] += sign * s[1];
            columns[x * 3 + 2] += sign * s[2];
        }
    };
    // This builds the window for row 0: rows 0 through radius, clipped to the picture.
    for (int32_t row = 0; row <= std::min(radius, h - 1); ++row) addRow(row, 1);
    std::vector<const ExactDivisor*> columnDivisors(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x)
        columnDivisors[static_cast<size_t>(x)] =
            &divisors[static_cast<size_t>(std::min(x + radius, w - 1) - std::max(x - radius, 0) + 1)];
    for (int32_t y = 0; y < h; ++y) {
        if (y > 0) {
            if (y + radius < h) addRow(y + radius, 1);
            // Stepping to row y adds row y + radius and drops row y - radius - 1, each only when
            // it exists.
            if (y - radius - 1 >= 0) addRow(y - radius - 1, ~0u);
        }
        const ExactDivisor rowDivisor =
            divisors[static_cast<size_t>(std::min(y + radius, h - 1) - std::max(y - radius, 0) + 1)];
        // The window of column -1, so that every step below adds one column and drops one.
        uint32_t sum[3] = {0, 0, 0};
        // Padding columns are zero, so this is the sum of columns 0 through radius - 1. At x = 0
        // the loop then adds column radius and drops a padding column.
        for (int32_t x = -radius - 1; x < radius; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += columns[x * 3 + c];
        const uint8_t* s = from.Row(y);
        uint8_t* d = to.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t* entering = columns + (x + radius) * 3;
            const uint32_t* leaving = columns + (x - radius - 1) * 3;
            const ExactDivisor& columnDivisor = *columnDivisors[static_cast<size_t>(x)];
            for (int c = 0; c < 3; ++c) {
                sum[c] += entering[c] - leaving[c];
                // Dividing first by the row count and then by the column count equals flooring by
                // their product, because nested floors of positive divisions compose.
                d[x * 4 + c] = static_cast<uint8_t>(columnDivisor.Divide(rowDivisor.Divide(sum[c])));
            }
            d[x * 4 + 3] = s[x * 4 + 3];
        }
    }
}

void Mosaic(const PixelRect& from, const PixelRect& to, uint32_t value) {
    const int64_t block = std::max<uint32_t>(value, 1);
    // Anchors the grid so that a block edge falls on size / 2. With size 10 and block 3, the
    // centre 5 gives 5 - 6 = -1, so blocks start at -1, 2, 5 and 8, and the first is clipped to
    // rows 0 and 1.
    auto firstStart = [&](int32_t size) {
        const int64_t centre = size / 2;
        return centre - (centre + block - 1) / block * block;  // the grid line at or before 0
    };
    for (int64_t top = firstStart(from.height); top < from.height; top += block) {
        const int32_t r0 = static_cast<int32_t>(std::max<int64_t>(top, 0));
        const int32_t r1 = static_cast<int32_t>(std::min<int64_t>(top + block, from.height));
        for (int64_t left = firstStart(from.width); left < from.width; left += block) {
            const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(left, 0));
            const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(left + block, from.width));
            if (r0 >= r1 || x0 >= x1) continue;
            uint64_t sum[3] = {0, 0, 0};
            for (int32_t r = r0; r < r1; ++r) {
                const uint8_t* s = from.Row(r);
                for (int32_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 3; ++c) sum[c] += s[x * 4 + c];
            }
            // Clipped edge blocks divide by their own pixel count, so they are not darkened. The
            // mean is floored.
            const uint64_t count = static_cast<uint64_t>(r1 - r0) * static_cast<uint64_t>(x1 - x0);
            const uint8_t mean[3] = {static_cast<uint8_t>(sum[0] / count), static_cast<uint8_t>(sum[1] / count),
                                     static_cast<uint8_t>(sum[2] / count)};
            for (int32_t r = r0; r < r1; ++r) {
                const uint8_t* s = from.Row(r);
                uint8_t* d = to.Row(r);
                for (int32_t x = x0; x < x1; ++x) {
                    std::memcpy(d + x * 4, mean, 3);
                    d[x * 4 + 3] = s[x * 4 + 3];
                }
            }
        }
    }
}

void FlipVertical(const PixelRect& from, const PixelRect& to) {
    // Row r goes to row height - 1 - r. The copy reads `from` while writing `to`, so the two must
    // not share rows.
    for (int32_t r = 0; r < from.height; ++r)
        std::memcpy(to.Row(from.height - 1 - r), from.Row(r), static_cast<size_t>(from.width) * 4);
}

void FlipHorizontal(const PixelRect& from, const PixelRect& to) {
    for (int32_t r = 0; r < from.height; ++r) {
        const uint8_t* s = from.Row(r);
        uint8_t* d = to.Row(r);
        for (int32_t x = 0; x < from.width; ++x) std::memcpy(d + (from.width - 1 - x) * 4, s + x * 4, 4);
    }
}

void Threshold(const PixelRect& picture, uint32_t value) {
    // Comparing the sum with 3 * value is the same as comparing the mean with value, with no
    // division. With value 128, a sum of 384 or more turns the pixel white. Alpha is untouched.
    const int64_t limit = int64_t{3} * value;
    for (int32_t r = 0; r < picture.height; ++r) {
        uint8_t* p = picture.Row(r);
        for (int32_t x = 0; x < picture.width; ++x, p += 4) {
            const uint8_t level = p[0] + p[1] + p[2] >= limit ? 255 : 0;
            p[0] = p[1] = p[2] = level;
        }
    }
}

namespace {

// Entry m: for new pixels 0 to 3 of a block, the old pixel each takes (0, 1 the row first in memory, left
// to right; 2, 3 the next row).
constexpr uint8_t kPermutations[24][4] = {
    {3, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {1, 2, 3, 0}, {3, 2, 0, 1}, {2, 3, 0, 1},
    {3, 0, 2, 1}, {0, 3, 2, 1}, {2, 0, 3, 1}, {0, 2, 3, 1}, {3, 1, 0, 2}, {1, 3, 0, 2}, {3, 0, 1, 2}, {0, 3, 1, 2},
    {1, 0, 3, 2}, {0, 1, 3, 2}, {2, 1, 0, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {0, 1, 2, 3}};

// Permutes the colours of the block whose lower-left pixel (in memory order) is at column x of row r.
void PermuteBlock(const PixelRect& picture, int32_t x, int32_t r, int m) {
    uint8_t* p[4] = {picture.Row(r) + x * 4, picture.Row(r) + x * 4 + 4, picture.Row(r + 1) + x * 4,
                     picture.Row(r + 1) + x * 4 + 4};
    uint8_t old[4][3];
    // The colours are saved before any are written, because a permutation reads pixels the same
    // loop overwrites. Only 3 bytes move, so each pixel keeps its alpha.
    for (int i = 0; i < 4; ++i) std::memcpy(old[i], p[i], 3);
    for (int i = 0; i < 4; ++i) std::memcpy(p[i], old[kPermutations[m][i]], 3);
}

}  // namespace

void Scatter(const PixelRect& picture, uint32_t value, RuntimeRandom& random) {
    const int32_t w = picture.width, h = picture.height;
    // Each pair in value makes one pass, so 0 and 1 do nothing. Pass l shifts both grids by l
    // pixels, so blocks straddle the previous pass's seams.
    for (uint32_t pass = 0; pass < value / 2; ++pass) {
        const int64_t l = pass;
        // Forward from the first row in memory, left to right; blocks that would leave the picture are skipped.
        for (int64_t r = l; r + 1 < h; r += 2)
            for (int64_t x = l; x + 1 < w; x += 2)
                PermuteBlock(picture, static_cast<int32_t>(x), static_cast<int32_t>(r), random.Next() % 24);
        // Backward from the far corner, right to left, the grid shifted by l from that corner.
        for (int64_t r = h - 1 - l; r - 1 >= 0; r -= 2)
            for (int64_t x = w - 1 - l; x - 1 >= 0; x -= 2)
                PermuteBlock(picture, static_cast<int32_t>(x - 1), static_cast<int32_t>(r - 1), random.Next() % 24);
    }
}

void FillWords(const PixelRect& picture, uint32_t word) {
    // Bytes are split out explicitly: the low byte goes to blue and the high byte to alpha,
    // whatever the host's byte order.
    const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    for (int32_t r = 0; r < picture.height; ++r) {
        uint8_t* p = picture.Row(r);
        for (int32_t x = 0; x < picture.width; ++x) std::memcpy(p + x * 4, bytes, 4);
    }
}

void FillAlpha(const PixelRect& picture, uint8_t alpha) {
    for (int32_t r = 0; r < picture.height; ++r) {
        uint8_t* p = picture.Row(r);
        for (int32_t x = 0; x < picture.width; ++x) p[x * 4 + 3] = alpha;
    }
}

bool FindOpaqueBounds(const PixelRect& picture, OpaqueBounds& bounds) {
    // Starting with left = width and right = -1 means any opaque pixel replaces them. right < 0
    // afterward means none was found.
    int32_t left = picture.width, right = -1, low = picture.height, high = -1;
    for (int32_t r = 0; r < picture.height; ++r) {
        const uint8_t* p = picture.Row(r);
        for (int32_t x = 0; x < picture.width; ++x) {
            if (p[x * 4 + 3] == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            low = std::min(low, r);
            high = std::max(high, r);
        }
    }
    if (right < 0) return false;
    // Memory row r is row height - 1 - r counted from the top, so the highest memory row gives the
    // top edge. With height 10 and opaque memory rows 2 to 4, top is 5 and bottom is 7.
    bounds = OpaqueBounds{left, picture.height - 1 - high, right, picture.height - 1 - low};
    return true;
}

}  // namespace kavrin
