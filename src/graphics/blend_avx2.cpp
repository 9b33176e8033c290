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
// The clamped quotient of blend_simd16_impl.h, eight lanes at a time; exact as argued in blend_sse2.cpp.
inline __m256i QuotientLanes(__m256i a32, __m256i b32) {
    const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(a32), _mm256_cvtepi32_ps(b32));
    return _mm256_cvttps_epi32(_mm256_min_ps(q, _mm256_set1_ps(255.0f)));
}
inline __m256i Quotient(__m256i a, __m256i b) {
    const __m256i z = _mm256_setzero_si256();
    return _mm256_packs_epi32(QuotientLanes(_mm256_unpacklo_epi16(a, z), _mm256_unpacklo_epi16(b, z)),
                              QuotientLanes(_mm256_unpackhi_epi16(a, z), _mm256_unpackhi_epi16(b, z)));
}
// Soft light's K2(d) for d <= 32: the line through K2(16) with slope 145 lies above it by R(d), 0..68, a byte
// read by shuffles from two 16-entry tables, one for d = 0..15 and one for d = 17..32 (R(16) = 0). A shuffle
// index byte with its top bit set reads as 0, which d + 0x70 has for d = 16..143 and d - 17 for d < 17.
struct DarkSoftLightTables {
    alignas(32) uint8_t below[32], above[32];  // each 16 entries, twice (one per 128-bit half)
    int16_t base;                              // K2(16)
};
constexpr int kDarkSlope = 145;
DarkSoftLightTables darkSoftLight;  // filled by MakeSet before any row runs
void FillDarkSoftLightTables(DarkSoftLightTables& t) {
    t.base = static_cast<int16_t>(SoftLightK2(16));
    for (int d = 0; d <= 32; ++d) {
        const int r = t.base + kDarkSlope * (d - 16) - SoftLightK2(d);
        if (d == 16) continue;
        uint8_t* table = d < 16 ? t.below : t.above;
        table[(d - (d < 16 ? 0 : 17))] = table[(d - (d < 16 ? 0 : 17)) + 16] = static_cast<uint8_t>(r);
    }
}
inline __m256i Table32(const uint8_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m256i DarkSoftLight(__m256i d, __m256i needed) {
    if (_mm256_testz_si256(needed, needed)) return _mm256_setzero_si256();
    const DarkSoftLightTables& t = darkSoftLight;
    const __m256i below = _mm256_shuffle_epi8(Table32(t.below), _mm256_add_epi16(d, _mm256_set1_epi16(0x70)));
    const __m256i above = _mm256_shuffle_epi8(Table32(t.above), _mm256_sub_epi16(d, _mm256_set1_epi16(17)));
    const __m256i r = _mm256_and_si256(_mm256_or_si256(below, above), _mm256_set1_epi16(255));
    const __m256i line = _mm256_add_epi16(_mm256_set1_epi16(t.base),
                                          _mm256_mullo_epi16(_mm256_sub_epi16(d, _mm256_set1_epi16(16)),
                                                             _mm256_set1_epi16(kDarkSlope)));
    return _mm256_sub_epi16(line, r);
}
// Eight pixels packed back to bytes over the colours of the pixels at p; their alpha bytes stay.
inline void StoreColours(uint8_t* p, __m256i low, __m256i high) {
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i colours = _mm256_packus_epi16(low, high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_blendv_epi8(colours, old, _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
}
#define KAVRIN_W_BYTES 32
#define KAVRIN_W_QUOTIENT(a, b) Quotient((__m256i)(a), (__m256i)(b))
#define KAVRIN_W_DARK_SOFT_LIGHT(d, needed) ((W)DarkSoftLight((__m256i)(d), (__m256i)(needed)))
#define KAVRIN_W_MULHI(a, b) _mm256_mulhi_epi16((__m256i)(a), (__m256i)(b))
#define KAVRIN_W_MULHI_U(a, b) _mm256_mulhi_epu16((__m256i)(a), (__m256i)(b))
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
#define KAVRIN_W_STORE_COLOURS(p, low, high) StoreColours(p, (__m256i)(low), (__m256i)(high))
#include "graphics/blend_simd16_impl.h"
#undef KAVRIN_W_BYTES
#undef KAVRIN_W_MULHI
#undef KAVRIN_W_MULHI_U
#undef KAVRIN_W_LOAD
#undef KAVRIN_W_STORE
#undef KAVRIN_W_MASK_WEIGHTS
#undef KAVRIN_W_STORE_COLOURS
#undef KAVRIN_W_QUOTIENT
#undef KAVRIN_W_DARK_SOFT_LIGHT

// Eight pixels a step in 16-bit lanes.
BlendRowSet MakeSet() {
    BlendRowSet s = ReferenceBlendRows();
    FillDarkSoftLightTables(darkSoftLight);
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
