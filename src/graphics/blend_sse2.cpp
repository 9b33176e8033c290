// The SSE2 blend rows (the baseline of x86-64), exact to the reference rows.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "graphics/blend.h"
#include "graphics/blend_fast.h"
#include "graphics/blend_tables.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KAVRIN_HAVE_SSE2_ROWS 1
#endif

namespace kavrin {

#ifdef KAVRIN_HAVE_SSE2_ROWS
namespace sse2_rows {
#define KAVRIN_SIMD_PIXELS 1
#define KAVRIN_SIMD_LOOKUP(table, index) LookupEach(table, index)
#include "graphics/blend_simd_impl.h"
#undef KAVRIN_SIMD_LOOKUP
#undef KAVRIN_SIMD_PIXELS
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
