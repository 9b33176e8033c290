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
#define KAVRIN_SIMD_PIXELS 1
#define KAVRIN_SIMD_LOOKUP(table, index) LookupEach(table, index)
// One pixel: four bytes widened to four 32-bit lanes, and back.
#define KAVRIN_SIMD_LOAD(p) LoadPixel(p)
#define KAVRIN_SIMD_STORE(p, v) StorePixel(p, v)
namespace {
typedef int32_t Lanes4 __attribute__((vector_size(16)));
inline Lanes4 LoadPixel(const uint8_t* p) {
    int32_t word;
    __builtin_memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return (Lanes4)_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
}
inline void StorePixel(uint8_t* p, Lanes4 v) {
    const __m128i low = _mm_and_si128((__m128i)v, _mm_set1_epi32(255));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(low, low), _mm_setzero_si128());
    const int32_t word = _mm_cvtsi128_si32(packed);
    __builtin_memcpy(p, &word, 4);
}
}  // namespace
#include "graphics/blend_simd_impl.h"
#undef KAVRIN_SIMD_LOOKUP
#undef KAVRIN_SIMD_PIXELS
#undef KAVRIN_SIMD_LOAD
#undef KAVRIN_SIMD_STORE
}  // namespace sse2_rows

const BlendRowSet* Sse2BlendRows() {
    static const BlendRowSet set = [] {
        BlendRowSet s = ReferenceBlendRows();
        sse2_rows::FillFastSet(s, std::make_integer_sequence<int, kBlendModeCount>());
        return s;
    }();
    return &set;
}
#else
const BlendRowSet* Sse2BlendRows() { return nullptr; }
#endif

}  // namespace kavrin
