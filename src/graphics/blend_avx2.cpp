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
#pragma GCC push_options
#pragma GCC target("avx2")
#define KAVRIN_SIMD_PIXELS 2
#define KAVRIN_SIMD_LOOKUP(table, index) \
    ((V)_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), (__m256i)(index), 1) & 255)
// Two pixels: eight bytes widened to eight 32-bit lanes, and the low byte of each lane back.
#define KAVRIN_SIMD_LOAD(p) ((V)_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))))
#define KAVRIN_SIMD_STORE(p, v) StoreTwoPixels(p, (__m256i)(v))
namespace {
inline void StoreTwoPixels(uint8_t* p, __m256i v) {
    const __m256i lowBytes = _mm256_shuffle_epi8(
        v, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i joined = _mm256_permutevar8x32_epi32(lowBytes, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(joined));
}
}  // namespace
#include "graphics/blend_simd_impl.h"
#undef KAVRIN_SIMD_LOOKUP
#undef KAVRIN_SIMD_PIXELS
#undef KAVRIN_SIMD_LOAD
#undef KAVRIN_SIMD_STORE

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
#define KAVRIN_W_BYTES 32
#define KAVRIN_W_MULHI(a, b) _mm256_mulhi_epi16((__m256i)(a), (__m256i)(b))
// Unpacking and packing work within each 128-bit half, so the pixel order is restored on the way out.
#define KAVRIN_W_LOAD(p, low, high)                                                   \
    do {                                                                              \
        const __m256i bytes_ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); \
        low = (W)_mm256_unpacklo_epi8(bytes_, _mm256_setzero_si256());                \
        high = (W)_mm256_unpackhi_epi8(bytes_, _mm256_setzero_si256());               \
    } while (0)
#define KAVRIN_W_STORE(p, low, high)                                                        \
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),                                     \
                        _mm256_packus_epi16((__m256i)((low) & 255), (__m256i)((high) & 255)))
#define KAVRIN_W_MASK_WEIGHTS MaskWeights
#include "graphics/blend_simd16_impl.h"
#undef KAVRIN_W_BYTES
#undef KAVRIN_W_MULHI
#undef KAVRIN_W_LOAD
#undef KAVRIN_W_STORE
#undef KAVRIN_W_MASK_WEIGHTS

// Eight pixels a step in 16-bit lanes for the arithmetic modes; gathers in 32-bit lanes for the table modes.
BlendRowSet MakeSet() {
    BlendRowSet s = ReferenceBlendRows();
    FillFastSet(s, std::make_integer_sequence<int, kBlendModeCount>());
    wide::FillSet(s, std::make_integer_sequence<int, kBlendModeCount>());
    return s;
}
#pragma GCC pop_options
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
