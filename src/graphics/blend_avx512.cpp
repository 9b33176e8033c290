// The AVX-512 blend rows (16-bit lanes of AVX-512BW), exact to the reference rows; only this file is compiled
// for AVX-512, and its rows are used only when the processor reports AVX-512F and AVX-512BW.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "graphics/blend.h"
#include "graphics/blend_fast.h"
#include "graphics/blend_tables.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KAVRIN_HAVE_AVX512_ROWS 1
#include <immintrin.h>
#endif

namespace kavrin {

#ifdef KAVRIN_HAVE_AVX512_ROWS
namespace avx512_rows {
// clang has no target pragma; its attribute pragma gives every function here the same target.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif
// Sixteen pixels' weights by one gather, each spread over its pixel's four 16-bit lanes in the in-lane order
// of the unpacked pixels (low: pixels 0, 1 of every group of four; high: 2, 3).
inline bool MaskWeights(const uint8_t* mask, const int32_t* table, void* low, void* high) {
    const __m512i blue = _mm512_and_si512(_mm512_loadu_si512(mask), _mm512_set1_epi32(255));
    // The masked form with a zero start: the plain one starts from an undefined vector, which GCC 12 warns of.
    const __m512i gathered = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, blue, table, 4);
    const __mmask16 drawn = _mm512_cmpgt_epi32_mask(gathered, _mm512_set1_epi32(1));
    if (drawn == 0) return false;
    const __m512i w = _mm512_maskz_mov_epi32(drawn, gathered);
    // Byte indices within each 128-bit lane: bytes 0, 1 of dwords 0 and 1 (low), of dwords 2 and 3 (high).
    const __m512i lowPattern = _mm512_setr4_epi32(0x01000100, 0x01000100, 0x05040504, 0x05040504);
    const __m512i highPattern = _mm512_setr4_epi32(0x09080908, 0x09080908, 0x0D0C0D0C, 0x0D0C0D0C);
    _mm512_storeu_si512(low, _mm512_shuffle_epi8(w, lowPattern));
    _mm512_storeu_si512(high, _mm512_shuffle_epi8(w, highPattern));
    return true;
}
// Bit 4k for each of the sixteen pixels whose mask byte (its first) is at least t.
inline uint64_t BlueAtLeast(const uint8_t* mask, int t) {
    const __m512i v = _mm512_loadu_si512(mask);
    return _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(t))) & 0x1111111111111111ull;
}
// The clamped quotient of blend_simd16_impl.h, sixteen lanes at a time; exact as argued in blend_sse2.cpp.
// Written with vector types rather than intrinsics: GCC 12's intrinsics for these start from an undefined
// vector and draw false warnings. The comparison is that of minps (infinity and NaN give 255); the conversion
// to integers truncates.
typedef float Floats __attribute__((vector_size(64)));
typedef int32_t Ints __attribute__((vector_size(64)));
// Without the limit b >= 1, so every quotient (at most 65535) converts exactly and saturates when packed.
template <bool Limit>
inline __m512i QuotientLanes(__m512i a32, __m512i b32) {
    const Floats q = __builtin_convertvector((Ints)a32, Floats) / __builtin_convertvector((Ints)b32, Floats);
    if constexpr (Limit) return (__m512i)__builtin_convertvector(q < 255.0f ? q : 255.0f, Ints);
    else return (__m512i)__builtin_convertvector(q, Ints);
}
template <bool Limit>
inline __m512i Quotient(__m512i a, __m512i b) {
    const __m512i z = _mm512_setzero_si512();
    return _mm512_packs_epi32(QuotientLanes<Limit>(_mm512_unpacklo_epi16(a, z), _mm512_unpacklo_epi16(b, z)),
                              QuotientLanes<Limit>(_mm512_unpackhi_epi16(a, z), _mm512_unpackhi_epi16(b, z)));
}
// The last pixels of a row, fewer than a step, go to the AVX2 rows (every processor with AVX-512 has AVX2).
inline const BlendRowSet& TailRows() {
    static const BlendRowSet& rows = Avx2BlendRows() ? *Avx2BlendRows() : ReferenceBlendRows();
    return rows;
}
#define KAVRIN_W_BYTES 64
#define KAVRIN_W_QUOTIENT(a, b) Quotient<true>((__m512i)(a), (__m512i)(b))
#define KAVRIN_W_QUOTIENT_UNLIMITED(a, b) Quotient<false>((__m512i)(a), (__m512i)(b))
#define KAVRIN_W_MULHI(a, b) _mm512_mulhi_epi16((__m512i)(a), (__m512i)(b))
#define KAVRIN_W_MULHI_U(a, b) _mm512_mulhi_epu16((__m512i)(a), (__m512i)(b))
#define KAVRIN_W_SUBS_U(a, b) _mm512_subs_epu16((__m512i)(a), (__m512i)(b))
// Unpacking and packing work within each 128-bit lane, so the pixel order is restored on the way out.
#define KAVRIN_W_LOAD(p, low, high)                                      \
    do {                                                                 \
        const __m512i bytes_ = _mm512_loadu_si512(p);                    \
        low = (W)_mm512_unpacklo_epi8(bytes_, _mm512_setzero_si512());   \
        high = (W)_mm512_unpackhi_epi8(bytes_, _mm512_setzero_si512());  \
    } while (0)
#define KAVRIN_W_STORE(p, low, high) _mm512_storeu_si512(p, _mm512_packus_epi16((__m512i)(low), (__m512i)(high)))
// The colours only: a byte-masked store leaves every alpha byte at p untouched.
#define KAVRIN_W_STORE_COLOURS(p, low, high) \
    _mm512_mask_storeu_epi8(p, 0x7777777777777777ull, _mm512_packus_epi16((__m512i)(low), (__m512i)(high)))
#define KAVRIN_W_MASK_WEIGHTS MaskWeights
#define KAVRIN_W_TAIL_ROWS() TailRows()
#define KAVRIN_W_BLUE_AT_LEAST BlueAtLeast
// As with AVX2, work that is skipped when no lane needs it is done always.
#define KAVRIN_W_ANY(m) ((void)(m), true)
#include "graphics/blend_simd16_impl.h"

// Sixteen pixels a step; rows this set has no version of (the plain copy of normal at full weight) come from
// the next best set.
BlendRowSet MakeSet() {
    const BlendRowSet* below = Avx2BlendRows();
    if (!below) below = Sse2BlendRows();
    BlendRowSet s = below ? *below : ReferenceBlendRows();
    wide::FillSet(s, std::make_integer_sequence<int, kBlendModeCount>());
    return s;
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
}  // namespace avx512_rows

const BlendRowSet* Avx512BlendRows() {
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")) return nullptr;
    static const BlendRowSet set = avx512_rows::MakeSet();
    return &set;
}
#else
const BlendRowSet* Avx512BlendRows() { return nullptr; }
#endif

}  // namespace kavrin
