// The fast blend rows give exactly the bytes of the reference rows, on random rows of every length
// and alignment.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/blend.h"
#include "graphics/blend_tables.h"

namespace kavrin {
namespace {

// Random bytes with the edge values 0, 1, 127, 128, 254 and 255 well represented.
uint8_t RandomByte(std::mt19937& rng) {
    static const uint8_t edges[] = {0, 1, 127, 128, 254, 255};
    const uint32_t r = rng();
    return (r & 3) == 0 ? edges[(r >> 2) % 6] : static_cast<uint8_t>(r >> 8);
}

void Fill(std::vector<uint8_t>& bytes, std::mt19937& rng) {
    for (auto& b : bytes) b = RandomByte(rng);
}

class FastRows : public ::testing::TestWithParam<std::string> {};

TEST_P(FastRows, EqualTheReferenceRows) {
    const BlendRowSet* fast = BlendRowSetByName(GetParam().c_str());
    if (!fast) GTEST_SKIP() << GetParam() << " rows are not available on this processor";
    const BlendRowSet& ref = ReferenceBlendRows();
    std::mt19937 rng(1234);
    MaskTable maskTable;
    const size_t kMaxPixels = 37, kSlack = 8;
    std::vector<uint8_t> src(kMaxPixels * 4 + kSlack), mask(kMaxPixels * 4 + kSlack);
    std::vector<uint8_t> dstA(kMaxPixels * 4 + kSlack), dstB(dstA.size());
    int failures = 0;
    for (int slot = 0; slot < 2 * kBlendModeCount; ++slot) {
        const bool full = slot & 1;
        for (int family = 0; family < 4; ++family) {
            for (size_t pixels = 0; pixels <= kMaxPixels; ++pixels) {
                for (size_t offset = 0; offset < 4; ++offset) {
                    Fill(src, rng);
                    Fill(dstA, rng);
                    Fill(mask, rng);
                    dstB = dstA;
                    // Weights as BuildMaskTable makes them: at most 256, possibly far below 0.
                    for (auto& w : maskTable.weights) w = static_cast<int32_t>(rng() % 400) - 144;
                    FindMaskRuns(maskTable);
                    const int op = full ? 256 : 1 + static_cast<int>(rng() % 255);
                    const size_t bytes = pixels * 4;
                    uint8_t* a = dstA.data() + offset;
                    uint8_t* b = dstB.data() + offset;
                    const uint8_t* s = src.data() + (offset * 3) % 5;
                    const uint8_t* m = mask.data() + (offset * 7) % 3;
                    switch (family) {
                    case 0: ref.plain[slot](a, s, bytes, op); fast->plain[slot](b, s, bytes, op); break;
                    case 1: ref.alpha[slot](a, s, bytes, op); fast->alpha[slot](b, s, bytes, op); break;
                    case 2: ref.masked[slot](a, s, m, bytes, maskTable); fast->masked[slot](b, s, m, bytes, maskTable); break;
                    case 3:
                        ref.maskedAlpha[slot](a, s, m, bytes, maskTable);
                        fast->maskedAlpha[slot](b, s, m, bytes, maskTable);
                        break;
                    }
                    if (dstA != dstB && ++failures <= 10) {
                        size_t k = 0;
                        while (dstA[k] == dstB[k]) ++k;
                        ADD_FAILURE() << GetParam() << " mode " << slot / 2 << (full ? " full" : " partial")
                                      << " family " << family << " pixels " << pixels << " offset " << offset
                                      << ": byte " << k << " reference " << int(dstA[k]) << " fast " << int(dstB[k]);
                    }
                }
            }
        }
    }
}

// Every (s, d) pair, through every row of each mode, under several source alphas and mask weights: the
// formulas computed in vector lanes (the divisions in floating point, soft light's factor among them) must
// agree with the reference everywhere, not just on random samples.
TEST_P(FastRows, EveryPairOfValuesInEveryMode) {
    const BlendRowSet* fast = BlendRowSetByName(GetParam().c_str());
    if (!fast) GTEST_SKIP() << GetParam() << " rows are not available on this processor";
    const BlendRowSet& ref = ReferenceBlendRows();
    std::vector<uint8_t> src(65536 * 4), dst(65536 * 4), mask(65536 * 4);
    MaskTable maskTable;
    std::mt19937 rng(99);
    // Weights as BuildMaskTable makes them, the edges 0, 1, 2 and 256 among them.
    for (auto& w : maskTable.weights) w = static_cast<int32_t>(rng() % 400) - 144;
    maskTable.weights[0] = 0;
    maskTable.weights[1] = 1;
    maskTable.weights[2] = 2;
    maskTable.weights[3] = 256;
    FindMaskRuns(maskTable);
    for (int k = 0; k < 65536; ++k) {
        for (int c = 0; c < 3; ++c) {
            src[k * 4 + c] = static_cast<uint8_t>(k >> 8);
            dst[k * 4 + c] = static_cast<uint8_t>(k & 255);
        }
        dst[k * 4 + 3] = static_cast<uint8_t>(k >> 8);
        mask[k * 4] = static_cast<uint8_t>(k * 13);
    }
    // Source alpha: varying along the row, then fully transparent, opaque and half.
    const int kAlphaPatterns = 4;
    for (int pattern = 0; pattern < kAlphaPatterns; ++pattern) {
        for (int k = 0; k < 65536; ++k) {
            const int alphas[] = {k * 7, 0, 255, 128};
            src[k * 4 + 3] = static_cast<uint8_t>(alphas[pattern]);
        }
        for (int mode = 0; mode < kBlendModeCount; ++mode)
            for (int op : {256, 131}) {
                const int slot = BlendRowIndex(mode, op);
                for (int family = 0; family < 4; ++family) {
                    std::vector<uint8_t> a = dst, b = dst;
                    switch (family) {
                    case 0:
                        ref.plain[slot](a.data(), src.data(), a.size(), op);
                        fast->plain[slot](b.data(), src.data(), b.size(), op);
                        break;
                    case 1:
                        ref.alpha[slot](a.data(), src.data(), a.size(), op);
                        fast->alpha[slot](b.data(), src.data(), b.size(), op);
                        break;
                    case 2:
                        ref.masked[slot](a.data(), src.data(), mask.data(), a.size(), maskTable);
                        fast->masked[slot](b.data(), src.data(), mask.data(), b.size(), maskTable);
                        break;
                    case 3:
                        ref.maskedAlpha[slot](a.data(), src.data(), mask.data(), a.size(), maskTable);
                        fast->maskedAlpha[slot](b.data(), src.data(), mask.data(), b.size(), maskTable);
                        break;
                    }
                    if (a != b) {
                        size_t k = 0;
                        while (a[k] == b[k]) ++k;
                        ADD_FAILURE() << GetParam() << " mode " << mode << " op " << op << " family " << family
                                      << " alpha pattern " << pattern << ": s " << k / 1024 << " d " << (k / 4) % 256
                                      << " byte " << k % 4 << " reference " << int(a[k]) << " fast " << int(b[k]);
                    }
                }
            }
    }
}

// Mask transitions as the engine draws them: tables from BuildMaskTable over smooth mask pictures, which give
// long runs that draw nothing or draw at the full weight (taken by the fast rows without table lookups) and a
// band between. Every masked row of every mode must still equal the reference.
TEST_P(FastRows, MaskTransitionsOverSmoothMasks) {
    const BlendRowSet* fast = BlendRowSetByName(GetParam().c_str());
    if (!fast) GTEST_SKIP() << GetParam() << " rows are not available on this processor";
    const BlendRowSet& ref = ReferenceBlendRows();
    const size_t kPixels = 517;
    std::mt19937 rng(5);
    std::vector<uint8_t> src(kPixels * 4), dst(kPixels * 4), mask(kPixels * 4);
    Fill(src, rng);
    Fill(dst, rng);
    // Every value rising, a faster fall, a plateau and a slow ramp, as rule pictures have; the rows start at
    // several pixels so that each run edge meets each place in a step.
    for (size_t k = 0; k < kPixels; ++k)
        mask[k * 4] = static_cast<uint8_t>(k < 256 ? k : k < 384 ? 510 - 2 * k : k < 440 ? 200 : (k - 440) * 3);
    MaskTable table;
    for (int level : {0, 40, 128, 255})
        for (int softness : {0, 16, 64, 256})
            for (int opacity : {256, 131, 0}) {
                BuildMaskTable(level, softness, opacity, table);
                for (int slot = 0; slot < 2 * kBlendModeCount; ++slot)
                    for (bool alpha : {false, true})
                        for (size_t start : {0, 1, 2, 3, 5, 11}) {
                            std::vector<uint8_t> a = dst, b = dst;
                            const size_t at = start * 4, bytes = (kPixels - start) * 4;
                            const auto& refRows = alpha ? ref.maskedAlpha : ref.masked;
                            const auto& fastRows = alpha ? fast->maskedAlpha : fast->masked;
                            refRows[slot](&a[at], &src[at], &mask[at], bytes, table);
                            fastRows[slot](&b[at], &src[at], &mask[at], bytes, table);
                            EXPECT_EQ(a, b) << GetParam() << " level " << level << " softness " << softness
                                            << " opacity " << opacity << " mode " << slot / 2 << " slot " << slot
                                            << " alpha " << alpha << " start " << start;
                        }
            }
}

INSTANTIATE_TEST_SUITE_P(Sets, FastRows, ::testing::Values("sse2", "avx2", "avx512"),
                         [](const auto& info) { return info.param; });

TEST(FastRows, TheChosenSetIsTheBestAvailable) {
    const std::string name = ActiveBlendRowSetName();
    EXPECT_EQ(BlendRowSetByName(name.c_str()), &ActiveBlendRows());
    const char* best = BlendRowSetByName("avx512") ? "avx512" : BlendRowSetByName("avx2") ? "avx2" : nullptr;
    if (best) {
        EXPECT_EQ(name, best);
    }
}

}  // namespace
}  // namespace kavrin
