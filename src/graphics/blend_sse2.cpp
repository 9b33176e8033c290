// The SSE2 blend rows (the baseline of x86-64), exact to the reference rows.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "graphics/blend.h"
#include "graphics/blend_fast.h"
#include "graphics/blend_tables.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KAVRIN_HAVE_SSE2_ROWS 1
#include <emmintrin.h>
#endif

namespace kavrin {

#ifdef KAVRIN_HAVE_SSE2_ROWS
namespace sse2_rows {

// Four pixels' weights: pixels 0 and 1 in the low half, 2 and 3 in the high half.
inline bool MaskWeights(const uint8_t* mask, const int32_t* table, void* low, void* high) {
    const __m128i w = _mm_setr_epi32(table[mask[0]], table[mask[4]], table[mask[8]], table[mask[12]]);
    const __m128i drawn = _mm_cmpgt_epi32(w, _mm_set1_epi32(1));
    if (_mm_movemask_epi8(drawn) == 0) return false;
    const __m128i words = _mm_packs_epi32(_mm_and_si128(w, drawn), _mm_setzero_si128());  // w0 w1 w2 w3 (16-bit)
    const __m128i pairs = _mm_unpacklo_epi16(words, words);                              // w0 w0 w1 w1 ...
    _mm_storeu_si128(static_cast<__m128i*>(low), _mm_unpacklo_epi32(pairs, pairs));
    _mm_storeu_si128(static_cast<__m128i*>(high), _mm_unpackhi_epi32(pairs, pairs));
    return true;
}
// Bit 4k for each of the four pixels whose mask byte (its first) is at least t.
inline uint64_t BlueAtLeast(const uint8_t* mask, int t) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
    const __m128i atLeast = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(t))), v);
    return static_cast<uint64_t>(_mm_movemask_epi8(atLeast)) & 0x1111u;
}
// The clamped quotient of blend_simd16_impl.h in four float lanes. A correctly rounded single-precision
// quotient truncates to trunc(a / b) wherever that is below 256: both operands are exact, an integral quotient
// comes out exact, and one that is not stays at least 1/b >= 1/256 below the next integer, far beyond the
// rounding error of a value below 256 (2^-16). Larger quotients round to at least 255.99 and become 255.
// b = 0 gives infinity, or NaN for a = 0, and the minimum returns its second operand, 255, for both.
// The division measured faster here than a reciprocal estimate refined by a Newton step.
// Without the limit (b >= 1) the quotient is at most 65535 and saturates to 32767 when packed.
template <bool Limit>
inline __m128i QuotientLanes(__m128i a32, __m128i b32) {
    const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(a32), _mm_cvtepi32_ps(b32));
    return _mm_cvttps_epi32(Limit ? _mm_min_ps(q, _mm_set1_ps(255.0f)) : q);
}
template <bool Limit>
inline __m128i Quotient(__m128i a, __m128i b) {
    const __m128i z = _mm_setzero_si128();
    return _mm_packs_epi32(QuotientLanes<Limit>(_mm_unpacklo_epi16(a, z), _mm_unpacklo_epi16(b, z)),
                           QuotientLanes<Limit>(_mm_unpackhi_epi16(a, z), _mm_unpackhi_epi16(b, z)));
}
// Four pixels packed back to bytes over the colours of the pixels at p; their alpha bytes stay.
inline void StoreColours(uint8_t* p, __m128i low, __m128i high) {
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i colours = _mm_packus_epi16(low, high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_andnot_si128(alpha, colours), _mm_and_si128(alpha, old)));
}
#define KAVRIN_W_BYTES 16
#define KAVRIN_W_QUOTIENT(a, b) Quotient<true>((__m128i)(a), (__m128i)(b))
#define KAVRIN_W_QUOTIENT_UNLIMITED(a, b) Quotient<false>((__m128i)(a), (__m128i)(b))
#define KAVRIN_W_MULHI(a, b) _mm_mulhi_epi16((__m128i)(a), (__m128i)(b))
#define KAVRIN_W_MULHI_U(a, b) _mm_mulhi_epu16((__m128i)(a), (__m128i)(b))
#define KAVRIN_W_SUBS_U(a, b) _mm_subs_epu16((__m128i)(a), (__m128i)(b))
#define KAVRIN_W_LOAD(p, low, high)                                          \
    do {                                                                     \
        const __m128i bytes_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); \
        low = (W)_mm_unpacklo_epi8(bytes_, _mm_setzero_si128());             \
        high = (W)_mm_unpackhi_epi8(bytes_, _mm_setzero_si128());            \
    } while (0)
#define KAVRIN_W_STORE(p, low, high)                                                        \
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),                                        \
                     _mm_packus_epi16((__m128i)(low), (__m128i)(high)))
#define KAVRIN_W_STORE_COLOURS(p, low, high) StoreColours(p, (__m128i)(low), (__m128i)(high))
#define KAVRIN_W_MASK_WEIGHTS MaskWeights
#define KAVRIN_W_TAIL_ROWS() ReferenceBlendRows()
#define KAVRIN_W_BLUE_AT_LEAST BlueAtLeast
#define KAVRIN_W_ANY(m) (_mm_movemask_epi8((__m128i)(m)) != 0)
#include "graphics/blend_simd16_impl.h"

void CopyRow(uint8_t* dst, const uint8_t* src, size_t bytes, int) { __builtin_memmove(dst, src, bytes / 4 * 4); }

}  // namespace sse2_rows

const BlendRowSet* Sse2BlendRows() {
    static const BlendRowSet set = [] {
        BlendRowSet s = ReferenceBlendRows();
        s.plain[1] = sse2_rows::CopyRow;
        sse2_rows::wide::FillSet(s, std::make_integer_sequence<int, kBlendModeCount>());
        return s;
    }();
    return &set;
}
#else
const BlendRowSet* Sse2BlendRows() { return nullptr; }
#endif

}  // namespace kavrin
