// The reference blend rows: plain integer code, one formula per mode and variant.
#include <algorithm>
#include <utility>

#include "graphics/blend.h"
#include "graphics/blend_tables.h"

namespace kavrin {

namespace {

// The seven variants; the masked entry exists twice because difference differs at opacity 256.
enum Variant { kV1, kV2, kV3, kV4, kV5Partial, kV5Full, kV6, kV7 };

// These four modes have branches of their own below. Every other mode index takes the last branch,
// built on the table value t.
constexpr int kNormal = 0, kMultiply = 3, kScreen = 5, kDifference = 8;

// One colour channel. s, d: source and destination; t: F(s, d); a: source alpha; op: opacity; m: mask weight.
// Divisions of non-negative values by constants are the trunc() of the formulas; C++ division truncates.
template <int Mode, Variant V>
int BlendChannel(int s, int d, int t, int a, int op, int m) {
    if constexpr (Mode == kNormal) {
        if constexpr (V == kV1) return s;
        // The result rounds towards s. Example: d = 200, s = 100, op = 128 gives 200 - ((12800 +
        // 255) >> 8) = 150.
        if constexpr (V == kV2) return d - ((op * (d - s) + 255) >> 8);
        // The weight a + 1 makes a = 255 give the full source (256 / 256). With a = 0 the weight
        // is 1, so d = 0, s = 255 gives (1 * 255) >> 8 = 0, and d stays.
        if constexpr (V == kV3) return d + (((a + 1) * (s - d)) >> 8);
        if constexpr (V == kV4) {
            const int w = (op * a) >> 8;
            // The two weights sum to 257, and each term is floored on its own. At op = 256 and a =
            // 255, w = 255: (d * 1) >> 8 is 0, and (s * 256) >> 8 is s.
            return ((d * (256 - w)) >> 8) + ((s * (w + 1)) >> 8);
        }
        if constexpr (V == kV5Partial || V == kV5Full) return d - ((m * (d - s)) >> 8);
        if constexpr (V == kV6) {
            // The weight here is m - 1, unlike V5 and V7, which use m directly.
            const int w = ((m - 1) * (a + 1)) >> 8;
            return d - (((d - s) * w) >> 8);
        }
        if constexpr (V == kV7) {
            const int w = (m * a) >> 8;
            return d - ((w * (d - s)) >> 8);
        }
    } else if constexpr (Mode == kMultiply) {
        // u is the exact product divided by 255; p is the cheaper shift by 8 that the alpha
        // variants use.
        const int u = s * d / 255;
        const int p = (s * d) >> 8;
        if constexpr (V == kV1) return t;
        if constexpr (V == kV2) return u + (d - u) * (256 - op) / 256;
        if constexpr (V == kV3) return p * (a + 1) / 256 + d * (256 - a) / 256;
        if constexpr (V == kV4) {
            const int w = (op * a) >> 8;
            return d * (256 - w) / 256 + p * (w + 1) / 256;
        }
        if constexpr (V == kV5Partial || V == kV5Full) return d - (d - u) * m / 256;
        if constexpr (V == kV6 || V == kV7) {
            const int w = (m * (a + 1)) >> 8;
            return d - (d - u) * w / 256;
        }
    } else if constexpr (Mode == kScreen) {
        const int u = s * d / 255;
        // The screen result used by the alpha variants, with the complements' product shifted by
        // 8.
        const int q = 255 - (((255 - d) * (255 - s)) >> 8);
        if constexpr (V == kV1) return t;
        if constexpr (V == kV2) return d + (s - u) * op / 256;
        if constexpr (V == kV3) return d * (256 - a) / 256 + q * (a + 1) / 256;
        if constexpr (V == kV4) {
            const int w = (op * a) >> 8;
            return d * (256 - w) / 256 + q * (w + 1) / 256;
        }
        if constexpr (V == kV5Partial || V == kV5Full) return d + ((m * (s - u)) >> 8);
        if constexpr (V == kV6 || V == kV7) {
            const int w = (m * (a + 1)) >> 8;
            return d + ((w * (s - u)) >> 8);
        }
    } else if constexpr (Mode == kDifference) {
        // Here the divisions act on signed values and truncate towards zero, unlike the shifts elsewhere.
        if constexpr (V == kV1) return t;
        if constexpr (V == kV2) return d + (t - d) * op / 256;
        if constexpr (V == kV3) return d + (t - d) * a / 256;
        if constexpr (V == kV4) return d + op * (((a + 1) * (t - d)) >> 8) / 256;
        // The shift floors, while the V5Full line truncates towards zero. For t - d = -1 and m =
        // 128, this line gives -1 and the next gives 0.
        if constexpr (V == kV5Partial) return d + (((t - d) * m) >> 8);
        if constexpr (V == kV5Full) return d + (t - d) * m / 256;
        if constexpr (V == kV6) return d + m * (((a + 1) * (t - d)) >> 8) / 256;
        if constexpr (V == kV7) {
            const int w = (m * (a + 1)) >> 8;
            return d + (((t - d) * w) >> 8);
        }
    } else {
        // All remaining modes interpolate from d towards the table result t.
        if constexpr (V == kV1) return t;
        if constexpr (V == kV2) return d - ((op * (d - t) + 255) >> 8);
        if constexpr (V == kV3) return d + (((a + 1) * (t - d)) >> 8);
        if constexpr (V == kV4) return d + ((op * (((a + 1) * (t - d)) >> 8)) >> 8);
        if constexpr (V == kV5Partial || V == kV5Full) return d + (((t - d) * m) >> 8);
        if constexpr (V == kV6) return d + ((m * (((a + 1) * (t - d)) >> 8)) >> 8);
        if constexpr (V == kV7) {
            const int w = (m * (a + 1)) >> 8;
            return d + (((t - d) * w) >> 8);
        }
    }
    // Reached only if no branch above returns for a mode and variant.
    return d;
}

// V1 and V2 blend all four bytes, alpha included; the other variants the three colours only.
template <int Mode, Variant V>
void ReferenceRow(uint8_t* dst, const uint8_t* src, size_t bytes, int op) {
    // Each mode's table holds 65536 entries, indexed as s * 256 + d.
    const uint8_t* table = GetBlendTables().mode[Mode].entries;
    const size_t pixels = bytes / 4;
    constexpr int channels = (V == kV1 || V == kV2) ? 4 : 3;
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* dp = dst + i * 4;
        const uint8_t* sp = src + i * 4;
        const int a = sp[3];
        for (int c = 0; c < channels; ++c) {
            const int s = sp[c], d = dp[c];
            // The unmasked rows pass mask weight 0; no unmasked variant reads it.
            dp[c] = static_cast<uint8_t>(BlendChannel<Mode, V>(s, d, table[s * 256 + d], a, op, 0));
        }
    }
}

// A pixel whose mask weight is 1 or less stays as it is.
template <int Mode, Variant V>
void ReferenceMaskedRow(uint8_t* dst, const uint8_t* src, const uint8_t* mask, size_t bytes,
                        const MaskTable& maskTable) {
    const uint8_t* table = GetBlendTables().mode[Mode].entries;
    const size_t pixels = bytes / 4;
    for (size_t i = 0; i < pixels; ++i) {
        // Only the first byte of each 4-byte mask pixel chooses the weight.
        const int m = maskTable.weights[mask[i * 4]];
        if (m <= 1) continue;
        uint8_t* dp = dst + i * 4;
        const uint8_t* sp = src + i * 4;
        const int a = sp[3];
        for (int c = 0; c < 3; ++c) {
            const int s = sp[c], d = dp[c];
            // Masked rows always blend at opacity 256, since the mask table already carries the
            // opacity.
            dp[c] = static_cast<uint8_t>(BlendChannel<Mode, V>(s, d, table[s * 256 + d], a, 256, m));
        }
    }
}

// Even slots hold the variant that takes opacity or a partial mask; odd slots hold the full one
// (V1, V3, V5Full, V6).
template <int Mode>
void FillMode(BlendRowSet& set) {
    set.plain[Mode * 2] = ReferenceRow<Mode, kV2>;
    set.plain[Mode * 2 + 1] = ReferenceRow<Mode, kV1>;
    set.alpha[Mode * 2] = ReferenceRow<Mode, kV4>;
    set.alpha[Mode * 2 + 1] = ReferenceRow<Mode, kV3>;
    set.masked[Mode * 2] = ReferenceMaskedRow<Mode, kV5Partial>;
    set.masked[Mode * 2 + 1] = ReferenceMaskedRow<Mode, kV5Full>;
    set.maskedAlpha[Mode * 2] = ReferenceMaskedRow<Mode, kV7>;
    set.maskedAlpha[Mode * 2 + 1] = ReferenceMaskedRow<Mode, kV6>;
}

template <int... Modes>
BlendRowSet MakeReferenceSet(std::integer_sequence<int, Modes...>) {
    BlendRowSet set;
    (FillMode<Modes>(set), ...);
    return set;
}

}  // namespace

const BlendRowSet& ReferenceBlendRows() {
    // Built once, on first use.
    static const BlendRowSet set = MakeReferenceSet(std::make_integer_sequence<int, kBlendModeCount>());
    return set;
}

// Softness 256 is a hard step: mask values from 256 - level upward weigh 256, all below weigh 0.
// Otherwise the weight ramps with v, is capped at 255 and then raised by 1. Example: level 128,
// softness 2 gives base = 128 + 128 - 256 = 0 and weight = v + 1. The 64-bit arithmetic keeps
// these products from overflowing.
void BuildMaskTable(int level, int softness, int opacity, MaskTable& table) {
    for (int v = 0; v < 256; ++v) {
        int64_t weight;
        if (softness == 256) {
            weight = v < 256 - level ? 0 : 256;
        } else {
            const int64_t base =
                level + static_cast<int64_t>(softness >> 1) * level - int64_t{128} * softness;
            weight = std::min<int64_t>(255, base + ((static_cast<int64_t>(softness) * v) >> 1)) + 1;
        }
        // Each weight is scaled by EffectiveOpacity(opacity) / 256.
        table.weights[v] = static_cast<int32_t>((weight * EffectiveOpacity(opacity)) >> 8);
    }
    FindMaskRuns(table);
}

// skipBelow counts the leading mask values whose weight is 1 or less; it is 256 when no value
// draws. fullFrom starts the trailing run of weights equal to w[255] when that weight draws;
// otherwise fullFrom is 256 and fullWeight 0.
void FindMaskRuns(MaskTable& table) {
    const auto& w = table.weights;
    table.skipBelow = 0;
    while (table.skipBelow < 256 && w[table.skipBelow] <= 1) ++table.skipBelow;
    table.fullFrom = 256;
    table.fullWeight = 0;
    if (w[255] > 1) {
        table.fullWeight = w[255];
        table.fullFrom = 255;
        while (table.fullFrom > 0 && w[table.fullFrom - 1] == table.fullWeight) --table.fullFrom;
    }
}

}  // namespace kavrin
