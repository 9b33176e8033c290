// Blend rows: the per-row functions that blend a child layer's row into its parent's row, the four
// dispatch tables that pick one from blend mode and opacity, and the mask table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kavrin {

// dst, src: rows of 32-bit BGRA pixels; bytes = 4 x pixel count; op = opacity 1..256.
using BlendRow = void (*)(uint8_t* dst, const uint8_t* src, size_t bytes, int op);
// The weight of each mask value (at most 256; 1 or less leaves a pixel alone), and where they run alike:
// mask values below skipBelow all weigh 1 or less, those from fullFrom up all weigh fullWeight (above 1).
// Mask pictures are mostly smooth, so most of a row lies in such runs, which the fast rows draw without
// looking weights up. The runs as they start (none) are always right; FindMaskRuns finds them.
struct MaskTable {
    std::array<int32_t, 256> weights{};
    int skipBelow = 0;
    int fullFrom = 256;
    int32_t fullWeight = 0;
};
// mask: the mask layer's row at the same place; table: its weights (BuildMaskTable).
using MaskedBlendRow = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, size_t bytes,
                                const MaskTable& table);

inline constexpr int kBlendRowSlots = 40;  // 20 modes x (opacity below 256, opacity 256); mode 19 is empty

// The four dispatch tables, indexed by BlendRowIndex.
struct BlendRowSet {
    std::array<BlendRow, kBlendRowSlots> plain{};             // source without alpha, no mask
    std::array<BlendRow, kBlendRowSlots> alpha{};             // source with alpha, no mask
    std::array<MaskedBlendRow, kBlendRowSlots> masked{};      // source without alpha, through a mask
    std::array<MaskedBlendRow, kBlendRowSlots> maskedAlpha{}; // source with alpha, through a mask
};

// Opacity 1..255 selects the first entry of a mode's pair, 256 the second.
inline int BlendRowIndex(int mode, int opacity) { return mode * 2 + (opacity >> 8); }

// The plain integer rows, written straight from the formulas: the reference every fast row must equal.
const BlendRowSet& ReferenceBlendRows();
// The rows in use: the fastest set this processor runs, chosen once.
const BlendRowSet& ActiveBlendRows();
// Names of the row sets available here, best last ("reference", "sse2", "avx2", "avx512"), and a set by name.
const BlendRowSet* BlendRowSetByName(const char* name);
const char* ActiveBlendRowSetName();

// Fills the 256 mask weights from the mask transition's level (< 256), edge softness and opacity, and their runs.
void BuildMaskTable(int level, int softness, int opacity, MaskTable& table);
// Sets the runs of table.weights (after they were changed by other means than BuildMaskTable).
void FindMaskRuns(MaskTable& table);

// Opacity and mode as composition uses them: opacity limited to 0..256, modes above 18 drawn as normal.
inline int EffectiveOpacity(int opacity) { return opacity < 0 ? 0 : opacity > 256 ? 256 : opacity; }
inline int EffectiveBlendMode(int mode) { return mode >= 0 && mode <= 18 ? mode : 0; }

}  // namespace kavrin
