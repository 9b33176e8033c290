// The reference blend rows and tables checked against the blend formulas on a grid of values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/blend.h"
#include "graphics/blend_primitives.h"
#include "graphics/blend_tables.h"

namespace kavrin {
namespace {

// The formulas again, in floating point with explicit rounding, so that a wrong shift or a wrong
// division in the engine's integer code shows up as a difference.
int Sh8(double x) { return static_cast<int>(std::floor(x / 256.0)); }
// Unlike Sh8, which floors, this truncates toward zero, so negatives round up: Tr(-1, 255) is 0
// while Sh8(-1) is -1.
int Tr(double x, double n) { return static_cast<int>(std::trunc(x / n)); }
int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Gives one channel's blend result for source s and destination d, both 0..255. The exhaustive
// table test compares every table entry with this function, so any other mode number yields -1 and
// can never match a table entry.
int ModeF(int mode, int s, int d) {
    switch (mode) {
    case 0: return s;
    case 1: return std::min(255, s + d);
    case 2: return std::max(0, s - d);
    case 3: return Sh8(d * (s + 1.0));
    // The d == 0 branch keeps the division off zero; otherwise s = 50, d = 100 gives trunc(12750 /
    // 100) = 127, and any quotient above 255 is capped.
    case 4: return d == 0 ? (s == 0 ? 0 : 255) : std::min(255, Tr(255.0 * s, d));
    case 5: return d + s - Sh8(d * (s + 1.0));
    case 6: return std::max(s, d);
    case 7: return std::min(s, d);
    case 8: return std::abs(s - d);
    case 9: return (s + d - 2 * Tr(s * d, 255)) % 256;
    // The d == 128 case returns s directly. At d = 255 and s = 0 the last branch gives 2 * 255 -
    // 257 + 0 = 253, the value the named edge case expects.
    case 10: return d < 128 ? Tr(2.0 * d * s, 255) : d == 128 ? s : 2 * d - 257 + Tr((512.0 - 2 * d) * s, 255);
    case 11: return std::min(255, Tr(256.0 * d, 256 - s));
    case 12: return std::max(0, 255 - Tr(256.0 * (255 - d), s + 1));
    case 13: return Clamp(s + d - 255);
    // This is case 10 with the roles of s and d swapped: here the branch is chosen by the source.
    case 14: return s < 128 ? Tr(2.0 * s * d, 255) : s == 128 ? d : 2 * s - 257 + Tr((512.0 - 2 * s) * d, 255);
    case 15: {
        double r = std::sqrt(256.0 - d);
        // d is at most 255, so the square root is taken of at least 1.
        int k1 = static_cast<int>(std::trunc(16384 - r)), k2 = static_cast<int>(std::trunc(16384 - (768 - 8 * d) * r));
        // There are three branches. A source below 128 uses k1 over 32768. Otherwise a destination
        // of 32 or less uses k2 over 32768, and the rest use k1 over 65536. The floor keeps
        // negative offsets rounding down.
        int f = s < 128 ? d + static_cast<int>(std::floor((s - 128.0) * k1 / 32768.0))
                : d <= 32 ? d + static_cast<int>(std::floor((s - 128.0) * k2 / 32768.0))
                          : d + static_cast<int>(std::floor((s - 128.0) * k1 / 65536.0));
        return Clamp(f);
    }
    case 16:
        // s == 0 and s == 255 are caught before the divisions, whose divisors 2 * s and 510 - 2 *
        // s would be zero there.
        if (s == 0) return 0;
        if (s < 128) return std::max(0, Tr(510.0 * s - 65025 + 255.0 * d, 2.0 * s));
        if (s < 255) return std::min(255, Tr(255.0 * d, 510 - 2 * s));
        return 255;
    case 17: return Clamp(d + 2 * s - 256);
    case 18: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    }
    return -1;
}

// RunGrid sends V1 and V2 to the plain rows, V3 and V4 to the alpha rows, V5 to the masked rows,
// and V6 and V7 to the masked alpha rows. The grid test runs V1, V3 and V6 only at opacity 256,
// and V2, V4 and V7 only below it.
enum Variant { V1, V2, V3, V4, V5, V6, V7 };

// Expected channel value; `full` tells opacity 256 (it matters for masked difference).
int Expected(int mode, Variant v, int s, int d, int a, int op, int m, bool full) {
    // The mode result is computed first. Modes 0, 3, 5 and 8 then use their own variant formulas,
    // and all other modes fall through to the generic ones at the end.
    const int t = ModeF(mode, s, d);
    if (mode == 0) {
        switch (v) {
        case V1: return s;
        // Rounding is up, away from the destination: d = 200, s = 0, op = 128 gives 200 -
        // ceil(100) = 100.
        case V2: return d - static_cast<int>(std::ceil(op * (d - s) / 256.0));
        // With alpha 0 the colour still moves: s = 0, d = 255 gives 255 + floor(-255 / 256) = 254,
        // as the named edge case checks.
        case V3: return d + Sh8((a + 1.0) * (s - d));
        case V4: { int w = Sh8(op * a); return Sh8(d * (256.0 - w)) + Sh8(s * (w + 1.0)); }
        case V5: return d - Sh8(m * (d - s));
        case V6: { int w = Sh8((m - 1.0) * (a + 1)); return d - Sh8((d - s) * w); }
        case V7: { int w = Sh8(m * a); return d - Sh8(w * (d - s)); }
        }
    }
    if (mode == 3) {
        // u is the product divided by 255 with truncation; p is the same product shifted by 8 with
        // floor.
        int u = Tr(s * d, 255), p = Sh8(s * d);
        switch (v) {
        case V1: return t;
        case V2: return u + Tr((d - u) * (256.0 - op), 256);
        case V3: return Tr(p * (a + 1.0), 256) + Tr(d * (256.0 - a), 256);
        case V4: { int w = Sh8(op * a); return Tr(d * (256.0 - w), 256) + Tr(p * (w + 1.0), 256); }
        case V5: return d - Tr((d - u) * m, 256);
        case V6: case V7: { int w = Sh8(m * (a + 1.0)); return d - Tr((d - u) * w, 256); }
        }
    }
    if (mode == 5) {
        int u = Tr(s * d, 255), q = 255 - Sh8((255.0 - d) * (255 - s));
        switch (v) {
        case V1: return t;
        case V2: return d + Tr((s - u) * op, 256);
        case V3: return Tr(d * (256.0 - a), 256) + Tr(q * (a + 1.0), 256);
        case V4: { int w = Sh8(op * a); return Tr(d * (256.0 - w), 256) + Tr(q * (w + 1.0), 256); }
        case V5: return d + Sh8(m * (s - u));
        case V6: case V7: { int w = Sh8(m * (a + 1.0)); return d + Sh8(w * (s - u)); }
        }
    }
    if (mode == 8) {
        switch (v) {
        case V1: return t;
        case V2: return d + Tr((t - d) * op, 256);
        case V3: return d + Tr((t - d) * a, 256);
        case V4: return d + Tr(op * Sh8((a + 1.0) * (t - d)), 256);
        // Opacity 256 switches the masked form from floor to truncation. For t - d = -1 and m =
        // 100, Tr gives 0 while Sh8 gives -1.
        case V5: return full ? d + Tr((t - d) * m, 256) : d + Sh8((t - d) * m);
        case V6: return d + Tr(m * Sh8((a + 1.0) * (t - d)), 256);
        case V7: { int w = Sh8(m * (a + 1.0)); return d + Sh8((t - d) * w); }
        }
    }
    switch (v) {
    case V1: return t;
    // Here floor((x + 255) / 256) equals ceil(x / 256) for whole x, so the step rounds toward t.
    case V2: return d - Sh8(op * (d - t) + 255.0);
    case V3: return d + Sh8((a + 1.0) * (t - d));
    case V4: return d + Sh8(op * Sh8((a + 1.0) * (t - d)));
    case V5: return d + Sh8((t - d) * m);
    case V6: return d + Sh8(m * Sh8((a + 1.0) * (t - d)));
    case V7: { int w = Sh8(m * (a + 1.0)); return d + Sh8((t - d) * w); }
    }
    return -1;
}

// The levels sit on both sides of the branch points in ModeF: 32 in mode 15, 128 in modes 10, 14,
// 16 and 18, and the ends 0 and 255.
const std::vector<int> kLevels = {0, 1, 2, 31, 32, 33, 64, 100, 127, 128, 129, 200, 254, 255};
const std::vector<int> kAlphas = {0, 1, 127, 128, 200, 254, 255};
const std::vector<int> kOpacities = {1, 64, 128, 200, 255, 256};
// Eight weights are indexed by the mask byte. -300, 0 and 1 are expected to leave the destination
// untouched (see RunGrid); 256 is the full weight.
const std::vector<int> kMaskWeights = {-300, 0, 1, 2, 3, 100, 255, 256};

// s[3] holds the source alpha and d[3] the destination alpha. m is an index into kMaskWeights, not
// a weight.
struct Case {
    int s[4], d[4], m;
};

// Pixels over the grid: channel c of pixel k takes a different (s, d) pair per channel.
std::vector<Case> GridCases(bool withMask) {
    // The grid holds 14 * 14 * 7 = 1372 cases, or 8 times that (10976) when masked.
    std::vector<Case> cases;
    const size_t n = kLevels.size();
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            for (int a : kAlphas)
                for (size_t mi = 0; mi < (withMask ? kMaskWeights.size() : 1); ++mi, ++k) {
                    Case c{};
                    for (int ch = 0; ch < 3; ++ch) {
                        // Offsets of 3 and 5 per channel give each colour channel of a pixel a
                        // different (s, d) pair.
                        c.s[ch] = kLevels[(i + ch * 3) % n];
                        c.d[ch] = kLevels[(j + ch * 5) % n];
                    }
                    c.s[3] = a;
                    // Adding the running case number k varies the destination alpha across cases
                    // that share i and j.
                    c.d[3] = kLevels[(i + j + k) % n];
                    c.m = static_cast<int>(mi);
                    cases.push_back(c);
                }
    return cases;
}

void RunGrid(int mode, Variant v, int op) {
    const bool masked = v >= V5;
    const auto cases = GridCases(masked);
    std::vector<uint8_t> src(cases.size() * 4), dst(cases.size() * 4), mask(cases.size() * 4, 0);
    MaskTable maskTable;
    // Only the first eight weights are set. FindMaskRuns is called after they are filled, so it
    // sees them.
    for (size_t i = 0; i < kMaskWeights.size(); ++i) maskTable.weights[i] = kMaskWeights[i];
    FindMaskRuns(maskTable);
    for (size_t k = 0; k < cases.size(); ++k)
        for (int ch = 0; ch < 4; ++ch) {
            src[k * 4 + ch] = static_cast<uint8_t>(cases[k].s[ch]);
            dst[k * 4 + ch] = static_cast<uint8_t>(cases[k].d[ch]);
            // Only byte 0 of each pixel carries the weight index; the other bytes get 77. The
            // expected values use byte 0's index for all four channels.
            mask[k * 4 + ch] = static_cast<uint8_t>(ch == 0 ? cases[k].m : 77);
        }
    const BlendRowSet& rows = ReferenceBlendRows();
    const int index = BlendRowIndex(mode, op);
    switch (v) {
    // The length passed is the byte count, four per pixel.
    case V1: case V2: rows.plain[index](dst.data(), src.data(), dst.size(), op); break;
    case V3: case V4: rows.alpha[index](dst.data(), src.data(), dst.size(), op); break;
    case V5: rows.masked[index](dst.data(), src.data(), mask.data(), dst.size(), maskTable); break;
    case V6: case V7: rows.maskedAlpha[index](dst.data(), src.data(), mask.data(), dst.size(), maskTable); break;
    }
    const bool full = op == 256;
    int failures = 0;
    // Reporting stops after five mismatches, so one broken mode does not flood the log.
    for (size_t k = 0; k < cases.size() && failures < 5; ++k) {
        const Case& c = cases[k];
        const int m = masked ? kMaskWeights[static_cast<size_t>(c.m)] : 0;
        for (int ch = 0; ch < 4; ++ch) {
            int want;
            if (ch == 3 && v >= V3) {
                want = c.d[3];  // only V1 and V2 write the alpha byte
            } else if (masked && m <= 1) {
                want = c.d[ch];
            } else {
                // The mask keeps the low byte, so a formula result of -1 becomes 255, as the row's
                // byte store would wrap it.
                want = Expected(mode, v, c.s[ch], c.d[ch], c.s[3], op, m, full) & 255;
            }
            if (dst[k * 4 + ch] != want) {
                ADD_FAILURE() << "mode " << mode << " V" << (v + 1) << " op " << op << " s " << c.s[ch] << " d "
                              << c.d[ch] << " a " << c.s[3] << " m " << m << " channel " << ch << ": got "
                              << int(dst[k * 4 + ch]) << " want " << want;
                ++failures;
            }
        }
    }
}

// V5 runs at every opacity. The other variants are split between opacity 256 and lower opacities.
TEST(BlendFormulas, EveryModeAndVariantMatchesTheFormulasOnAGrid) {
    for (int mode = 0; mode < kBlendModeCount; ++mode)
        for (int op : kOpacities) {
            if (op == 256) {
                RunGrid(mode, V1, op);
                RunGrid(mode, V3, op);
                RunGrid(mode, V6, op);
            } else {
                RunGrid(mode, V2, op);
                RunGrid(mode, V4, op);
                RunGrid(mode, V7, op);
            }
            RunGrid(mode, V5, op);
        }
}

// Each mode is checked on all 65536 (s, d) pairs; ASSERT stops at the first difference.
TEST(BlendFormulas, ModeTablesHoldTheFormulaForEveryPair) {
    const BlendTables& t = GetBlendTables();
    for (int mode = 0; mode < kBlendModeCount; ++mode)
        for (int s = 0; s < 256; ++s)
            for (int d = 0; d < 256; ++d)
                ASSERT_EQ(t.mode[mode].At(s, d), ModeF(mode, s, d)) << "mode " << mode << " s " << s << " d " << d;
}

TEST(BlendFormulas, StartUpTables) {
    const BlendTables& t = GetBlendTables();
    EXPECT_EQ(t.scaleBy256[128][0], -127);   // trunc(-255 * 128 / 256) = trunc(-127.5)
    // The second index is the value plus 255, so 511 stands for 256, and 256 * 256 / 256 = 256.
    EXPECT_EQ(t.scaleBy256[256][511], 256);
    EXPECT_EQ(t.scaleBy255[255][0], -255);
    EXPECT_EQ(t.scaleBy255[1][254], 0);      // trunc(-1 / 255)
    EXPECT_EQ(t.alphaScale[255][255], 255);
    EXPECT_EQ(t.alphaScale[0][255], 0);
    EXPECT_EQ(t.addClamp[300], 255);
    EXPECT_EQ(t.addClamp[100], 100);
    // subClamp is also offset by 255: index 265 is 10, and 245 is -10, which clamps to 0.
    EXPECT_EQ(t.subClamp[255 + 10], 10);
    EXPECT_EQ(t.subClamp[255 - 10], 0);
    EXPECT_EQ(t.reciprocal[0][200], 0);
    // These checks match b * 256 / a for reciprocal[a][b]: 100 * 256 / 200 = 128, and 255 * 256 =
    // 65280. Row 0 holds 0 here.
    EXPECT_EQ(t.reciprocal[200][100], 128);
    EXPECT_EQ(t.reciprocal[1][255], 65280);
}

// The cases singled out for the blend formulas.
TEST(BlendFormulas, NamedEdgeCases) {
    const BlendTables& t = GetBlendTables();
    // Divide onto black: black stays black, anything else becomes white.
    EXPECT_EQ(t.mode[4].At(0, 0), 0);
    for (int s = 1; s < 256; ++s) EXPECT_EQ(t.mode[4].At(s, 0), 255);
    // Overlay at d = 255: 253, 254 or 255.
    EXPECT_EQ(t.mode[10].At(0, 255), 253);
    // Worked through ModeF: s = 127 adds Tr(254, 255) = 0, giving 253; s = 128 adds Tr(256, 255) =
    // 1, giving 254; s = 255 adds Tr(510, 255) = 2, giving 255.
    EXPECT_EQ(t.mode[10].At(127, 255), 253);
    EXPECT_EQ(t.mode[10].At(128, 255), 254);
    EXPECT_EQ(t.mode[10].At(255, 255), 255);

    const BlendRowSet& rows = ReferenceBlendRows();
    // Normal at opacity 128 without alpha: all four bytes, rounding away from the destination.
    uint8_t dst[4] = {200, 0, 101, 255}, src[4] = {0, 255, 100, 0};
    rows.plain[BlendRowIndex(0, 128)](dst, src, 4, 128);
    EXPECT_EQ(dst[0], 200 - ((128 * 200 + 255) >> 8));
    // This is 0 - floor(-32385 / 256) = 0 - (-127) = 127; the shift of a negative value floors.
    EXPECT_EQ(dst[1], 0 - ((128 * -255 + 255) >> 8));
    // 101 - ((128 + 255) >> 8) = 100, so even a difference of 1 moves the byte.
    EXPECT_EQ(dst[2], 100);
    EXPECT_EQ(dst[3], 255 - ((128 * 255 + 255) >> 8));
    // Alpha 0 still moves the colour by (t - d) / 256.
    uint8_t d2[4] = {0, 255, 10, 77}, s2[4] = {255, 0, 10, 0};
    rows.alpha[BlendRowIndex(0, 256)](d2, s2, 4, 256);
    EXPECT_EQ(d2[0], 0);       // 255 >> 8
    EXPECT_EQ(d2[1], 254);     // -255 >> 8 = -1
    EXPECT_EQ(d2[2], 10);
    // The alpha row leaves the destination alpha byte as it was.
    EXPECT_EQ(d2[3], 77);
}

TEST(MaskTable, HardEdgeSoftAndFlat) {
    MaskTable t;
    const auto& m = t.weights;
    // Hard edge: exactly the mask values 256 - L and above are drawn, fully.
    BuildMaskTable(100, 256, 256, t);
    // Level 100 puts the edge at 256 - 100 = 156. Both run bounds fall on that same value, because
    // below it weights are 0 and from it they are 256.
    EXPECT_EQ(m[155], 0);
    EXPECT_EQ(m[156], 256);
    EXPECT_EQ(m[255], 256);
    EXPECT_EQ(t.skipBelow, 156);
    EXPECT_EQ(t.fullFrom, 156);
    EXPECT_EQ(t.fullWeight, 256);
    // Softness 0: one weight L + 1 for every mask value, then scaled by opacity.
    BuildMaskTable(100, 0, 256, t);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(m[v], 101);
    EXPECT_EQ(t.skipBelow, 0);
    EXPECT_EQ(t.fullFrom, 0);
    BuildMaskTable(100, 0, 128, t);
    // 101 * 128 / 256 = 50.5, which is truncated to 50.
    EXPECT_EQ(m[0], 50);
    // Soft edge: base = L + (S >> 1) * L - 128 * S, then min(255, base + (S * v >> 1)) + 1; negatives stay.
    BuildMaskTable(128, 64, 256, t);
    // This is 128 + 4096 - 8192 = -3968, so m[0] is -3967.
    const int base = 128 + 32 * 128 - 128 * 64;
    EXPECT_EQ(m[0], base + 1);
    EXPECT_LT(m[0], 0);
    // -3968 + 6400 = 2432 is capped at 255, so the weight is 256.
    EXPECT_EQ(m[200], std::min(255, base + 64 * 200 / 2) + 1);
    EXPECT_EQ(m[255], 256);
    // Its runs: weight 1 at 124, 33 at 125; 256 from 132 (base + 32 v reaches 255 there).
    EXPECT_EQ(t.skipBelow, 125);
    EXPECT_EQ(t.fullFrom, 132);
    // Opacity 0 draws nothing anywhere.
    BuildMaskTable(128, 64, 0, t);
    EXPECT_EQ(t.skipBelow, 256);
    EXPECT_EQ(t.fullFrom, 256);
}

TEST(MaskTable, HardEdgeThresholdDecidesWhichPixelsAreDrawn) {
    MaskTable table;
    const int level = 60;
    BuildMaskTable(level, 256, 256, table);
    std::vector<uint8_t> dst(256 * 4, 10), src(256 * 4, 250), mask(256 * 4, 0);
    // There are 256 pixels, each with its mask value in byte 0.
    for (int v = 0; v < 256; ++v) mask[v * 4] = static_cast<uint8_t>(v);
    ReferenceBlendRows().masked[BlendRowIndex(0, 256)](dst.data(), src.data(), mask.data(), dst.size(), table);
    // With level 60 the threshold is 196. Byte 1 shows whether the source replaced the
    // destination.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(dst[v * 4 + 1], v >= 256 - level ? 250 : 10) << v;
}

TEST(BlendPrimitives, FillsCopyTwoSourceAndHalving) {
    uint8_t row[12];
    // Byte 3 gets the top byte of the word and byte 4 starts the next copy, so each word is stored
    // low byte first.
    WordFillRow(row, 12, 0xFF000000u);
    EXPECT_EQ(row[3], 255);
    EXPECT_EQ(row[4], 0);
    ByteFillRow(row, 12, 7);
    EXPECT_EQ(row[11], 7);
    ZeroFillRow(row, 12);
    EXPECT_EQ(row[5], 0);
    uint8_t x[2] = {200, 0}, y[2] = {0, 255}, out[2];
    TwoSourceBlendRow(out, x, y, 2, 128);
    EXPECT_EQ(out[0], 200 - ((128 * 200 + 255) >> 8));
    EXPECT_EQ(out[1], 0 - ((128 * -255 + 255) >> 8));
    uint8_t up[8] = {1, 2, 3, 4, 5, 6, 7, 8}, lo[8] = {9, 10, 11, 12, 13, 14, 15, 255}, half[4];
    // One output pixel comes from two pixels of each row: each channel is the sum of four bytes
    // shifted right by 2.
    HalveRow(half, up, lo, 1);
    EXPECT_EQ(half[0], (1 + 5 + 9 + 13) >> 2);
    EXPECT_EQ(half[3], (4 + 8 + 12 + 255) >> 2);
}

TEST(BlendPrimitives, TwoSourceBlendEqualsItsFormulaOnEveryPairAndWeight) {
    // Every pair of bytes (x, y) once, in a row long enough for the vector steps and a tail, at each weight;
    // the output may be one of the sources.
    std::vector<uint8_t> x(65536 + 3), y(65536 + 3), out(65536 + 3);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<uint8_t>(i >> 8);
        y[i] = static_cast<uint8_t>(i);
    }
    for (int op : {0, 1, 77, 128, 255, 256}) {
        TwoSourceBlendRow(out.data(), x.data(), y.data(), out.size(), op);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], static_cast<uint8_t>(x[i] - ((op * (x[i] - y[i]) + 255) >> 8))) << op << " at " << i;
        std::vector<uint8_t> inPlace = y;
        // The output buffer is also the second source here.
        TwoSourceBlendRow(inPlace.data(), x.data(), inPlace.data(), inPlace.size(), op);
        ASSERT_EQ(inPlace, out);
    }
}

TEST(BlendPrimitives, AlphaOver) {
    const BlendTables& t = GetBlendTables();
    // Onto a transparent destination the source is taken as it is.
    uint8_t d[4] = {10, 20, 30, 0}, s[4] = {200, 100, 50, 128};
    AlphaOverRow(d, s, 4);
    EXPECT_EQ(d[3], 128);
    // reciprocal[128][128] is 256 by the b * 256 / a pattern, so 10 + ((190 * 256) >> 8) = 200.
    EXPECT_EQ(d[0], 10 + (((200 - 10) * t.reciprocal[128][128]) >> 8));
    EXPECT_EQ(d[0], 200);
    // Half over half: alpha 128 + 128 - trunc(128 * 128 / 255) = 192.
    uint8_t d2[4] = {0, 0, 0, 128}, s2[4] = {255, 255, 255, 128};
    AlphaOverRow(d2, s2, 4);
    // trunc(16384 / 255) = 64, and 256 - 64 = 192.
    EXPECT_EQ(d2[3], 192);
    EXPECT_EQ(d2[0], (255 * t.reciprocal[192][128]) >> 8);
    // With opacity 256 the opacity form gives the same pixel.
    uint8_t d3[4] = {0, 0, 0, 128};
    AlphaOverOpacityRow(d3, s2, 4, 256);
    EXPECT_EQ(d3[3], 192);
    EXPECT_EQ(d3[0], d2[0]);
    // Scaling the destination alpha to 0 first makes it the plain copy of an opaque source.
    uint8_t d4[4] = {9, 9, 9, 255}, s4[4] = {1, 2, 3, 255};
    // A scale of 0 drops the destination alpha, so the opaque source simply replaces the pixel.
    ScaledAlphaOverRow(d4, s4, 4, 0);
    EXPECT_EQ(d4[0], 1);
    EXPECT_EQ(d4[3], 255);
}

}  // namespace
}  // namespace kavrin
