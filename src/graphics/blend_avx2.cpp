// The AVX2 blend rows, exact to the reference rows; only this file is compiled for AVX2, and its rows
// are used only when the processor reports AVX2.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "graphics/blend.h"
#include "graphics/blend_fast.h"
#include "graphics/blend_tables.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KAVRIN_HAVE_AVX2_ROWS 1
#include <immintrin.h>
#endif

namespace kavrin {

#ifdef KAVRIN_HAVE_AVX2_ROWS
namespace avx2_rows {
// clang has no target pragma; its attribute pragma gives every function here the same target.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
// Eight pixels' weights by one gather; each spread over its pixel's four 16-bit lanes in the in-half order of
// the unpacked pixels (low: pixels 0, 1 | 4, 5; high: 2, 3 | 6, 7).
inline bool MaskWeights(const uint8_t* mask, const int32_t* table, void* low, void* high) {
    const __m256i blue = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask)),
                                          _mm256_set1_epi32(255));
    __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), blue, 4);
    const __m256i drawn = _mm256_cmpgt_epi32(w, _mm256_set1_epi32(1));
    if (_mm256_testz_si256(drawn, drawn)) return false;
    w = _mm256_and_si256(w, drawn);
    const __m256i l = _mm256_shuffle_epi8(w, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1,
                                                              0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5));
    const __m256i h = _mm256_shuffle_epi8(w, _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8,
                                                              9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13));
    _mm256_storeu_si256(static_cast<__m256i*>(low), l);
    _mm256_storeu_si256(static_cast<__m256i*>(high), h);
    return true;
}
// Bit 4k for each of the eight pixels whose mask byte (its first) is at least t.
inline uint64_t BlueAtLeast(const uint8_t* mask, int t) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask));
    const __m256i atLeast = _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(static_cast<char>(t))), v);
    return static_cast<uint32_t>(_mm256_movemask_epi8(atLeast)) & 0x11111111u;
}
// The clamped quotient of blend_simd16_impl.h, eight lanes at a time; exact as argued in blend_sse2.cpp.
// The limit to 255 is taken once in 16 bits, unsigned: quotients above 32767 saturate to 32767, and infinity
// and NaN (b = 0) convert to the integer 0x80000000, which saturates to 0x8000; both are above 255 unsigned.
inline __m256i QuotientLanes(__m256i a32, __m256i b32) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(a32), _mm256_cvtepi32_ps(b32)));
}
template <bool Limit>
inline __m256i Quotient(__m256i a, __m256i b) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i q = _mm256_packs_epi32(QuotientLanes(_mm256_unpacklo_epi16(a, z), _mm256_unpacklo_epi16(b, z)),
                                         QuotientLanes(_mm256_unpackhi_epi16(a, z), _mm256_unpackhi_epi16(b, z)));
    return Limit ? _mm256_min_epu16(q, _mm256_set1_epi16(255)) : q;
}
// Eight pixels packed back to bytes over the colours of the pixels at p; their alpha bytes stay.
inline void StoreColours(uint8_t* p, __m256i low, __m256i high) {
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i colours = _mm256_packus_epi16(low, high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_blendv_epi8(colours, old, _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
}
#define KAVRIN_W_BYTES 32
#define KAVRIN_W_QUOTIENT(a, b) Quotient<true>((__m256i)(a), (__m256i)(b))
#define KAVRIN_W_QUOTIENT_UNLIMITED(a, b) Quotient<false>((__m256i)(a), (__m256i)(b))
#define KAVRIN_W_MULHI(a, b) _mm256_mulhi_epi16((__m256i)(a), (__m256i)(b))
#define KAVRIN_W_MULHI_U(a, b) _mm256_mulhi_epu16((__m256i)(a), (__m256i)(b))
#define KAVRIN_W_SUBS_U(a, b) _mm256_subs_epu16((__m256i)(a), (__m256i)(b))
// Unpacking and packing work within each 128-bit half, so the pixel order is restored on the way out.
#define KAVRIN_W_LOAD(p, low, high)                                                   \
    do {                                                                              \
        const __m256i bytes_ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); \
        low = (W)_mm256_unpacklo_epi8(bytes_, _mm256_setzero_si256());                \
        high = (W)_mm256_unpackhi_epi8(bytes_, _mm256_setzero_si256());               \
    } while (0)
#define KAVRIN_W_STORE(p, low, high)                                                        \
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),                                     \
                        _mm256_packus_epi16((__m256i)(low), (__m256i)(high)))
#define KAVRIN_W_MASK_WEIGHTS MaskWeights
#define KAVRIN_W_TAIL_ROWS() *Sse2BlendRows()
#define KAVRIN_W_BLUE_AT_LEAST BlueAtLeast
// Work that is skipped when no lane needs it is done always here: it measured cheaper than the test.
#define KAVRIN_W_ANY(m) ((void)(m), true)
#define KAVRIN_W_STORE_COLOURS(p, low, high) StoreColours(p, (__m256i)(low), (__m256i)(high))
#include "graphics/blend_simd16_impl.h"

// Eight pixels a step in 16-bit lanes.
// Rows this set has no version of (the plain copy of normal at full weight) are the SSE2 ones.
BlendRowSet MakeSet() {
    const BlendRowSet* sse2 = Sse2BlendRows();
    BlendRowSet s = sse2 ? *sse2 : ReferenceBlendRows();
    wide::FillSet(s, std::make_integer_sequence<int, kBlendModeCount>());
    return s;
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
}  // namespace avx2_rows

const BlendRowSet* Avx2BlendRows() {
    if (!__builtin_cpu_supports("avx2")) return nullptr;
    static const BlendRowSet set = avx2_rows::MakeSet();
    return &set;
}
#else
const BlendRowSet* Avx2BlendRows() { return nullptr; }
#endif

}  // namespace kavrin
