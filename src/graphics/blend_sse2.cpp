// The SSE2 blend rows (the baseline of x86-64), exact to the reference rows. Modes whose formula is a
// table lookup keep the reference rows: without a gather they would be no faster.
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
    int32_t w[4];
    int any = 0;
    for (int p = 0; p < 4; ++p) {
        w[p] = table[mask[p * 4]];
        any |= w[p] > 1;
        w[p] = w[p] > 1 ? w[p] : 0;
    }
    if (!any) return false;
    const __m128i l = _mm_setr_epi16(static_cast<int16_t>(w[0]), static_cast<int16_t>(w[0]), static_cast<int16_t>(w[0]),
                                     static_cast<int16_t>(w[0]), static_cast<int16_t>(w[1]), static_cast<int16_t>(w[1]),
                                     static_cast<int16_t>(w[1]), static_cast<int16_t>(w[1]));
    const __m128i h = _mm_setr_epi16(static_cast<int16_t>(w[2]), static_cast<int16_t>(w[2]), static_cast<int16_t>(w[2]),
                                     static_cast<int16_t>(w[2]), static_cast<int16_t>(w[3]), static_cast<int16_t>(w[3]),
                                     static_cast<int16_t>(w[3]), static_cast<int16_t>(w[3]));
    _mm_storeu_si128(static_cast<__m128i*>(low), l);
    _mm_storeu_si128(static_cast<__m128i*>(high), h);
    return true;
}
#define KAVRIN_W_BYTES 16
#define KAVRIN_W_MULHI(a, b) _mm_mulhi_epi16((__m128i)(a), (__m128i)(b))
#define KAVRIN_W_LOAD(p, low, high)                                          \
    do {                                                                     \
        const __m128i bytes_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); \
        low = (W)_mm_unpacklo_epi8(bytes_, _mm_setzero_si128());             \
        high = (W)_mm_unpackhi_epi8(bytes_, _mm_setzero_si128());            \
    } while (0)
#define KAVRIN_W_STORE(p, low, high)                                                        \
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),                                        \
                     _mm_packus_epi16((__m128i)((low) & 255), (__m128i)((high) & 255)))
#define KAVRIN_W_MASK_WEIGHTS MaskWeights
#include "graphics/blend_simd16_impl.h"
#undef KAVRIN_W_BYTES
#undef KAVRIN_W_MULHI
#undef KAVRIN_W_LOAD
#undef KAVRIN_W_STORE
#undef KAVRIN_W_MASK_WEIGHTS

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
