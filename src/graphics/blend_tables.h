// The lookup tables of pixel blending, built once and read-only afterwards.
#pragma once

#include <array>
#include <cstdint>

namespace kavrin {

inline constexpr int kBlendModeCount = 19;

// Per-channel result of a blend mode at full weight; s = source, d = destination, both 0..255.
int BlendFormula(int mode, int s, int d);
// Soft light's factor for dark destinations (d <= 32): trunc(16384 - (768 - 8d) sqrt(256 - d)).
int SoftLightK2(int d);

struct BlendTables {
    // Row i (0..256), column k (0..511): trunc((k - 255) * i / 256), and the same over 255.
    std::array<std::array<int16_t, 512>, 257> scaleBy256;
    std::array<std::array<int16_t, 512>, 257> scaleBy255;
    // Row j, column k: (k * (j + 1)) >> 8.
    std::array<std::array<uint8_t, 256>, 256> alphaScale;
    // Index s + d: min(k, 255); index s - d + 255: max(0, k - 255).
    std::array<uint8_t, 511> addClamp;
    std::array<uint8_t, 511> subClamp;
    // Row c (1..255), column k: k * 256 / c; row 0 all zero.
    std::array<std::array<uint16_t, 256>, 256> reciprocal;
    // Per mode, row s, column d: F(s, d). Four spare bytes so a 32-bit gather may read past the last entry.
    struct ModeTable {
        alignas(64) uint8_t entries[256 * 256 + 4];
        uint8_t At(int s, int d) const { return entries[s * 256 + d]; }
    };
    std::array<ModeTable, kBlendModeCount> mode;
};

// The tables, built on first use (start-up builds them before the first frame) and never changed after.
const BlendTables& GetBlendTables();

}  // namespace kavrin
