/*
 * Builds every blend lookup table once and serves it read-only. BlendFormula gives the per-channel
 * result of each of the 19 modes, and BuildBlendTables evaluates it for all 65536 source and
 * destination pairs per mode, next to the scaling, clamping and reciprocal tables. GetBlendTables
 * builds the whole set on its first call and hands out the same object after that.
 */
#include "graphics/blend_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace kavrin {

namespace {

int Clamp255(int v) { return std::clamp(v, 0, 255); }

// k1 is truncated to an int, and the arithmetic shift of a negative product rounds down. Example:
// s = 0, d = 0 gives root 16, k1 16368, (-128 * 16368) >> 15 = -64, so f = -64, clamped to 0.
int SoftLight(int s, int d) {
    const double root = std::sqrt(static_cast<double>(256 - d));
    const int k1 = static_cast<int>(16384.0 - root);
    int f;
    if (s < 128) {
        f = d + (((s - 128) * k1) >> 15);
    } else if (d <= 32) {
        f = d + (((s - 128) * SoftLightK2(d)) >> 15);
    } else {
        f = d + (((s - 128) * k1) >> 16);
    }
    return Clamp255(f);
}

// s = 0 and s = 255 return before dividing, so neither 2s nor 510 - 2s is ever zero. Example: s =
// 64, d = 100 gives -6885 / 128 = -53, raised to 0.
int VividLight(int s, int d) {
    if (s == 0) return 0;
    if (s < 128) return std::max(0, (510 * s - 65025 + 255 * d) / (2 * s));
    if (s < 255) return std::min(255, 255 * d / (510 - 2 * s));
    return 255;
}

}  // namespace

int SoftLightK2(int d) { return static_cast<int>(16384.0 - (768.0 - 8.0 * d) * std::sqrt(static_cast<double>(256 - d))); }

int BlendFormula(int mode, int s, int d) {
    switch (mode) {
    case 0: return s;
    case 1: return std::min(255, s + d);
    case 2: return std::max(0, s - d);
    case 3: return (d * (s + 1)) >> 8;
    case 4:
        // A zero destination would divide by zero, so it maps to 0 or 255 by the source.
        if (d == 0) return s == 0 ? 0 : 255;
        return std::min(255, 255 * s / d);
    case 5: return d + s - ((d * (s + 1)) >> 8);
    case 6: return std::max(s, d);
    case 7: return std::min(s, d);
    case 8: return std::abs(s - d);
    // The & 255 keeps the difference formula inside one byte.
    case 9: return (s + d - 2 * (s * d / 255)) & 255;
    case 10:
        if (d < 128) return 2 * d * s / 255;
        if (d == 128) return s;
        return 2 * d - 257 + (512 - 2 * d) * s / 255;
    // s = 255 leaves a divisor of 1, and the min caps 256 * d at 255; s + 1 in mode 12 likewise
    // never reaches zero.
    case 11: return std::min(255, 256 * d / (256 - s));
    case 12: return std::max(0, 255 - 256 * (255 - d) / (s + 1));
    case 13: return Clamp255(s + d - 255);
    case 14:
        if (s < 128) return 2 * s * d / 255;
        if (s == 128) return d;
        return 2 * s - 257 + (512 - 2 * s) * d / 255;
    case 15: return SoftLight(s, d);
    case 16: return VividLight(s, d);
    case 17: return Clamp255(d + 2 * s - 256);
    case 18: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    default: return s;
    }
}

namespace {

std::unique_ptr<BlendTables> BuildBlendTables() {
    auto t = std::make_unique<BlendTables>();
    // Row i runs to 256 inclusive and k - 255 spans -255..256; division truncates, e.g. i = 128, k
    // = 0 gives -127, not -128.
    for (int i = 0; i <= 256; ++i) {
        for (int k = 0; k < 512; ++k) {
            // C++ division truncates towards zero, which is what these tables hold.
            t->scaleBy256[i][k] = static_cast<int16_t>((k - 255) * i / 256);
            t->scaleBy255[i][k] = static_cast<int16_t>((k - 255) * i / 255);
        }
    }
    for (int j = 0; j < 256; ++j)
        for (int k = 0; k < 256; ++k) t->alphaScale[j][k] = static_cast<uint8_t>((k * (j + 1)) >> 8);
    for (int k = 0; k < 511; ++k) {
        t->addClamp[k] = static_cast<uint8_t>(std::min(k, 255));
        t->subClamp[k] = static_cast<uint8_t>(std::max(0, k - 255));
    }
    // Row 0 is written as zeros instead of dividing by zero.
    for (int k = 0; k < 256; ++k) t->reciprocal[0][k] = 0;
    for (int c = 1; c < 256; ++c)
        for (int k = 0; k < 256; ++k) t->reciprocal[c][k] = static_cast<uint16_t>(k * 256 / c);
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        auto& table = t->mode[mode];
        for (int s = 0; s < 256; ++s)
            for (int d = 0; d < 256; ++d) table.entries[s * 256 + d] = static_cast<uint8_t>(BlendFormula(mode, s, d));
        // The padding after the 65536 entries is zeroed, so anything read past the last entry is
        // defined.
        for (int k = 0; k < 4; ++k) table.entries[256 * 256 + k] = 0;
    }
    return t;
}

}  // namespace

const BlendTables& GetBlendTables() {
    // A function-local static, so the first caller builds the tables, the language makes
    // concurrent first calls wait for that, and later calls reuse the same object.
    static const std::unique_ptr<BlendTables> tables = BuildBlendTables();
    return *tables;
}

}  // namespace kavrin
