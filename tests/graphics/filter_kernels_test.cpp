// The pixel kernels of FILTER on small pictures with results worked out by hand, and the fast paths
// against the plain formulas on random pictures.
#include "graphics/filter_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "graphics/filter_transform.h"

namespace kavrin::test {
namespace {

// A packed picture of pixels given as {blue, green, red, alpha}, in memory order.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    Picture(int32_t w, int32_t h, std::vector<std::array<uint8_t, 4>> pixels = {}) : width(w), height(h) {
        bytes.assign(static_cast<size_t>(w) * h * 4, 0);
        for (size_t i = 0; i < pixels.size(); ++i) std::copy(pixels[i].begin(), pixels[i].end(), bytes.begin() + i * 4);
    }
    PixelRect View() { return PixelRect{bytes.data(), width, height, static_cast<ptrdiff_t>(width) * 4}; }
    SourcePicture Source() const { return SourcePicture{bytes.data(), width, height}; }
    std::array<uint8_t, 4> At(int32_t x, int32_t row) const {
        const uint8_t* p = &bytes[(static_cast<size_t>(row) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    std::vector<uint8_t> Blues() const {
        std::vector<uint8_t> b;
        for (size_t i = 0; i < bytes.size(); i += 4) b.push_back(bytes[i]);
        return b;
    }
};

Picture RandomPicture(std::mt19937& rng, int32_t w, int32_t h) {
    Picture p(w, h);
    for (auto& b : p.bytes) b = static_cast<uint8_t>(rng());
    return p;
}

using Pixel = std::array<uint8_t, 4>;

TEST(FilterKernels, ColourOperationsOnOnePixel) {
    struct Case {
        const char* what;
        int kernel;  // 0 brightness, 1 tone, 2 negative, 3 sepia, 4 saturation
        uint32_t value;
        Pixel in, out;
    };
    const Case cases[] = {
        {"brightness 128 is no change", 0, 128, {10, 100, 250, 7}, {10, 100, 250, 7}},
        {"brightness up clamps", 0, 200, {10, 100, 250, 7}, {82, 172, 255, 7}},
        {"brightness down clamps", 0, 0, {10, 100, 250, 7}, {0, 0, 122, 7}},
        {"tone 0x808080 is no change", 1, 0x808080, {10, 100, 250, 7}, {10, 100, 250, 7}},
        // red 255: 200 + (55 * 127 >> 7); green 0: 100 - (100 * 128 >> 7); blue 128 unchanged
        {"tone per channel", 1, 0xFF0080, {10, 100, 200, 9}, {10, 0, 254, 9}},
        {"negative", 2, 0, {10, 100, 250, 7}, {245, 155, 5, 7}},
        {"sepia of black", 3, 0, {0, 0, 0, 1}, {0, 0, 17, 1}},
        {"sepia of white", 3, 0, {255, 255, 255, 2}, {210, 254, 255, 2}},
        // L = 47870 * 1024: blue 2671855 / 2^20, green 48731295 / 2^20, red 67767296 >> 20
        {"sepia of a colour", 3, 0, {100, 50, 20, 3}, {2, 46, 64, 3}},
        {"saturation 128 is no change", 4, 128, {10, 100, 250, 7}, {10, 100, 250, 7}},
        {"saturation 0 is grey", 4, 0, {10, 100, 250, 7}, {120, 120, 120, 7}},
        // grey 120: 10 + (110 * 64 >> 7), 100 + (20 * 64 >> 7), 250 + (-130 * 64 >> 7)
        {"saturation halfway", 4, 64, {10, 100, 250, 7}, {65, 110, 185, 7}},
        // s = 128 falls to 11 for blue (1280 / 110) and to 4 for red (640 / 130); then -440 >> 7 = -4 ...
        {"saturation reduced to keep every channel", 4, 256, {10, 100, 250, 7}, {6, 99, 254, 7}},
    };
    for (const Case& c : cases) {
        Picture in(1, 1, {c.in}), out(1, 1);
        switch (c.kernel) {
        case 0: ApplyChannelTables(in.View(), out.View(), BrightnessTables(c.value)); break;
        case 1: ApplyChannelTables(in.View(), out.View(), ToneTables(c.value)); break;
        case 2: ApplyChannelTables(in.View(), out.View(), NegativeTables()); break;
        case 3: Sepia(in.View(), out.View()); break;
        case 4: Saturation(in.View(), out.View(), c.value); break;
        }
        EXPECT_EQ(out.At(0, 0), c.out) << c.what;
    }
}

TEST(FilterKernels, ThresholdComparesTheSumWithThreeTimesTheValue) {
    Picture p(3, 1, {{100, 100, 100, 5}, {100, 100, 99, 6}, {0, 0, 0, 7}});
    Threshold(p.View(), 100);
    EXPECT_EQ(p.At(0, 0), (Pixel{255, 255, 255, 5}));
    EXPECT_EQ(p.At(1, 0), (Pixel{0, 0, 0, 6}));
    Threshold(p.View(), 0);
    EXPECT_EQ(p.At(2, 0), (Pixel{255, 255, 255, 7}));
    Picture white(1, 1, {{255, 255, 255, 255}});
    Threshold(white.View(), 256);
    EXPECT_EQ(white.At(0, 0), (Pixel{0, 0, 0, 255}));
}

TEST(FilterKernels, BlurAveragesFewerPixelsAtTheEdges) {
    // Blue 0..8 over 3 x 3: the centre takes all nine (36 / 9), a corner four (0+1+3+4 = 8 / 4), the middle
    // of the first row six (15 / 6).
    Picture in(3, 3), out(3, 3);
    for (int i = 0; i < 9; ++i) {
        in.bytes[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i);
        in.bytes[static_cast<size_t>(i) * 4 + 3] = static_cast<uint8_t>(10 + i);
    }
    Blur(in.View(), out.View(), 1);
    EXPECT_EQ(out.Blues(), (std::vector<uint8_t>{2, 2, 3, 3, 4, 4, 5, 5, 6}));
    EXPECT_EQ(out.At(2, 2)[3], 18);  // alpha stays with its pixel
    Blur(in.View(), out.View(), 0);  // radius at least 1
    EXPECT_EQ(out.At(1, 1)[0], 4);
}

TEST(FilterKernels, BlurEqualsTheSumOverTheClippedSquare) {
    std::mt19937 rng(3);
    for (auto [w, h, radius] : {std::array{7, 5, 1}, {9, 4, 2}, {5, 8, 3}, {1, 6, 2}, {12, 3, 256}}) {
        Picture in = RandomPicture(rng, w, h), out(w, h);
        Blur(in.View(), out.View(), static_cast<uint32_t>(radius));
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = 0, count = 0;
                    for (int rr = std::max(r - radius, 0); rr <= std::min(r + radius, h - 1); ++rr)
                        for (int xx = std::max(x - radius, 0); xx <= std::min(x + radius, w - 1); ++xx, ++count)
                            sum += in.At(xx, rr)[static_cast<size_t>(c)];
                    ASSERT_EQ(out.At(x, r)[static_cast<size_t>(c)], sum / count) << w << "x" << h << " r" << radius;
                }
    }
}

TEST(FilterKernels, MosaicBlocksRunFromTheCentre) {
    // 5 x 3, block 2: grid lines at column 2 (and 0, 4) and row 1: blocks of columns {0,1} {2,3} {4} and
    // rows {0} {1,2}.
    Picture in(5, 3), out(5, 3);
    for (int i = 0; i < 15; ++i) in.bytes[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i * 10);
    Mosaic(in.View(), out.View(), 2);
    EXPECT_EQ(out.Blues(), (std::vector<uint8_t>{5, 5, 25, 25, 40, 80, 80, 100, 100, 115, 80, 80, 100, 100, 115}));
    Mosaic(in.View(), out.View(), 1);
    EXPECT_EQ(out.bytes, in.bytes);
    // Larger than the picture: each quadrant around the centre (2, 1) averages alone.
    Picture quad(4, 2, {{0}, {10}, {20}, {40}, {50}, {60}, {70}, {90}}), quadOut(4, 2);
    Mosaic(quad.View(), quadOut.View(), 100);
    EXPECT_EQ(quadOut.Blues(), (std::vector<uint8_t>{5, 5, 30, 30, 55, 55, 80, 80}));
}

TEST(FilterKernels, ScatterPermutesBlocksWithTheLibrarysRandomNumbers) {
    // Seed 1 gives 41 and 18467: permutations 17 (0,1,3,2) forward, then 11 (0,2,3,1) backward over the
    // same block, so the pixels end as old 0, 3, 2, 1. Alpha does not move.
    Picture p(2, 2, {{1, 1, 1, 10}, {2, 2, 2, 11}, {3, 3, 3, 12}, {4, 4, 4, 13}});
    RuntimeRandom random;
    Scatter(p.View(), 2, random);
    EXPECT_EQ(p.At(0, 0), (Pixel{1, 1, 1, 10}));
    EXPECT_EQ(p.At(1, 0), (Pixel{4, 4, 4, 11}));
    EXPECT_EQ(p.At(0, 1), (Pixel{3, 3, 3, 12}));
    EXPECT_EQ(p.At(1, 1), (Pixel{2, 2, 2, 13}));
    EXPECT_EQ(random.Next(), 6334);
    Scatter(p.View(), 1, random);  // below 2: nothing, no number drawn
    EXPECT_EQ(random.Next(), 26500);
}

TEST(FilterKernels, ScatterKeepsEveryColourAndSkipsPartialBlocks) {
    std::mt19937 rng(5);
    Picture p = RandomPicture(rng, 5, 4);
    const Picture before = p;
    RuntimeRandom random;
    random.Seed(978307200);
    Scatter(p.View(), 6, random);
    std::vector<uint32_t> a, b;
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 5; ++x) {
            a.push_back(before.At(x, r)[0] | before.At(x, r)[1] << 8 | before.At(x, r)[2] << 16);
            b.push_back(p.At(x, r)[0] | p.At(x, r)[1] << 8 | p.At(x, r)[2] << 16);
            EXPECT_EQ(p.At(x, r)[3], before.At(x, r)[3]);
        }
    EXPECT_NE(a, b);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

TEST(FilterKernels, FlipsFillsAndBounds) {
    Picture in(2, 2, {{1}, {2}, {3}, {4}}), out(2, 2);
    FlipVertical(in.View(), out.View());
    EXPECT_EQ(out.Blues(), (std::vector<uint8_t>{3, 4, 1, 2}));
    FlipHorizontal(in.View(), out.View());
    EXPECT_EQ(out.Blues(), (std::vector<uint8_t>{2, 1, 4, 3}));
    FillWords(out.View(), 0x80112233);
    EXPECT_EQ(out.At(1, 1), (Pixel{0x33, 0x22, 0x11, 0x80}));
    FillAlpha(out.View(), 7);
    EXPECT_EQ(out.At(0, 0), (Pixel{0x33, 0x22, 0x11, 7}));

    // Alpha at column 1 of memory row 1 and column 3 of memory row 2 in a 5 x 4 picture: rows from the top
    // 1..2, columns 1..3.
    Picture bounds(5, 4);
    bounds.bytes[(1 * 5 + 1) * 4 + 3] = 1;
    bounds.bytes[(2 * 5 + 3) * 4 + 3] = 255;
    OpaqueBounds b;
    ASSERT_TRUE(FindOpaqueBounds(bounds.View(), b));
    EXPECT_EQ((std::array{b.left, b.top, b.right, b.bottom}), (std::array{1, 1, 3, 2}));
    EXPECT_FALSE(FindOpaqueBounds(Picture(3, 3).View(), b));
}

TEST(FilterScaling, EachMethodOnSmallPictures) {
    // Blue 0 and 200 side by side, one row.
    const Picture pair(2, 1, {{0, 0, 0, 255}, {200, 0, 0, 255}});
    Picture out(4, 1);
    // Bilinear: positions 0, 0.5, 1, 1.5 (in 256ths); the last one's neighbour repeats the edge.
    ScaleBilinear(pair.Source(), SourceSpan{0, 0, 2, 1}, 4, 1, out.bytes.data());
    EXPECT_EQ(out.Blues(), (std::vector<uint8_t>{0, 100, 200, 200}));
    // Bicubic: at 0.5 both neighbours weigh 0.625; at 1.5 the far one weighs -0.125: (200 * 0.625) / 0.5.
    ScaleBicubic(pair.Source(), SourceSpan{0, 0, 2, 1}, 4, 1, out.bytes.data());
    EXPECT_EQ(out.Blues(), (std::vector<uint8_t>{0, 100, 200, 250}));
    EXPECT_EQ(out.At(3, 0)[3], 255);
    // Nearest, with the span reaching one column left of the picture: that column gives 0.
    ScaleNearest(pair.Source(), SourceSpan{-1, 0, 4, 1}, 4, 1, out.bytes.data());
    EXPECT_EQ(out.Blues(), (std::vector<uint8_t>{0, 0, 200, 0}));
    EXPECT_EQ(out.At(0, 0)[3], 0);
    EXPECT_EQ(out.At(1, 0)[3], 255);

    // 4 x 2 to 2 x 1: box average of 2 x 2 blocks, two-sample of (column 2i, row 0) and (2i + 1, row 1).
    const Picture four(4, 2, {{0}, {10}, {20}, {30}, {40}, {50}, {60}, {70}});
    Picture half(2, 1);
    ScaleBoxAverage(four.Source(), SourceSpan{0, 0, 4, 2}, 2, 1, half.bytes.data());
    EXPECT_EQ(half.Blues(), (std::vector<uint8_t>{25, 45}));
    ScaleTwoSample(four.Source(), SourceSpan{0, 0, 4, 2}, 2, 1, half.bytes.data());
    EXPECT_EQ(half.Blues(), (std::vector<uint8_t>{25, 45}));
    ScaleNearest(four.Source(), SourceSpan{0, 0, 4, 2}, 2, 1, half.bytes.data());
    EXPECT_EQ(half.Blues(), (std::vector<uint8_t>{0, 20}));
    // Ratio 3 over a 6 x 3 picture: the generic path, sums of nine.
    Picture six(6, 3);
    for (int i = 0; i < 18; ++i) six.bytes[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i);
    ScaleBoxAverage(six.Source(), SourceSpan{0, 0, 6, 3}, 2, 1, half.bytes.data());
    EXPECT_EQ(half.Blues(), (std::vector<uint8_t>{7, 10}));
}

TEST(FilterScaling, BilinearFastPathEqualsThePlainFormula) {
    std::mt19937 rng(11);
    const Picture source = RandomPicture(rng, 37, 23);
    const SourceSpan spans[] = {{0, 0, 37, 23}, {5, 3, 20, 11}, {-4, -2, 45, 30}, {30, 20, 12, 9}};
    for (const SourceSpan& span : spans)
        for (auto [w, h] : {std::array{37, 23}, {80, 51}, {13, 7}, {1, 1}, {64, 3}}) {
            Picture fast(w, h), plain(w, h);
            ScaleBilinear(source.Source(), span, w, h, fast.bytes.data());
            ScaleBilinearReference(source.Source(), span, w, h, plain.bytes.data());
            ASSERT_EQ(fast.bytes, plain.bytes) << span.left << "," << span.firstRow << " to " << w << "x" << h;
        }
}

TEST(FilterRotation, QuarterTurnsMoveEveryPixelExactly) {
    // Odd sides turn about their centre pixel: a quarter turn takes the source column 2 - row, row x.
    std::mt19937 rng(2);
    const Picture p = RandomPicture(rng, 3, 3);
    Picture out(3, 3);
    for (uint32_t degrees : {90u, 180u, 270u}) {
        Rotate(p.Source(), degrees, out.bytes.data());
        for (int r = 0; r < 3; ++r)
            for (int x = 0; x < 3; ++x) {
                const int sx = degrees == 90 ? 2 - r : degrees == 180 ? 2 - x : r;
                const int sr = degrees == 90 ? x : degrees == 180 ? 2 - r : 2 - x;
                EXPECT_EQ(out.At(x, r), p.At(sx, sr)) << degrees << " at " << x << "," << r;
            }
    }
    Rotate(p.Source(), 0, out.bytes.data());
    EXPECT_EQ(out.bytes, p.bytes);
    // Even sides turn about pixel (2, 2) of 4 x 4: a half turn moves by one, and column and row 0 take what
    // lies beyond the picture.
    const Picture even = RandomPicture(rng, 4, 4);
    Picture turned(4, 4);
    Rotate(even.Source(), 180, turned.bytes.data());
    EXPECT_EQ(turned.At(1, 1), even.At(3, 3));
    EXPECT_EQ(turned.At(3, 2), even.At(1, 2));
    EXPECT_EQ(turned.At(0, 2), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(turned.At(2, 0), (Pixel{0, 0, 0, 0}));
}

TEST(FilterRotation, OtherAnglesTakeTheNearestSourceOrZero) {
    // 45 degrees over 5 x 5 about (2, 2): s = c = 46340 / 65536. Column 0 of row 2: source column
    // 2 + c (-2) = 0.58 -> 0, row 2 + s (-2) = 0.58 -> 0. Corner (0, 0): source column 2 - 2c + 2s = 2,
    // row 2 - 2s - 2c = -0.83 -> outside.
    Picture p(5, 5);
    for (int i = 0; i < 25; ++i) p.bytes[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i + 1);
    Picture out(5, 5);
    Rotate(p.Source(), 45, out.bytes.data());
    EXPECT_EQ(out.At(0, 2)[0], p.At(0, 0)[0]);
    EXPECT_EQ(out.At(0, 0)[0], 0);
    EXPECT_EQ(out.At(2, 2)[0], p.At(2, 2)[0]);
}

}  // namespace
}  // namespace kavrin::test
