// Choosing the blend row set once for this processor.
#include <cstring>

#include "graphics/blend.h"
#include "graphics/blend_fast.h"

namespace kavrin {

namespace {

// Each processor pointer stays null when Sse2BlendRows, Avx2BlendRows or Avx512BlendRows returns
// null.
struct RowSets {
    const BlendRowSet* sse2 = nullptr;
    const BlendRowSet* avx2 = nullptr;
    const BlendRowSet* avx512 = nullptr;
    const BlendRowSet* active = nullptr;
    const char* activeName = "reference";
};

// The sets are probed once. Each available set overrides the one before, so AVX-512 wins over
// AVX2, AVX2 over SSE2, and SSE2 over the reference set.
const RowSets& GetRowSets() {
    static const RowSets sets = [] {
        RowSets s;
        s.active = &ReferenceBlendRows();
        s.sse2 = Sse2BlendRows();
        s.avx2 = Avx2BlendRows();
        s.avx512 = Avx512BlendRows();
        if (s.sse2) {
            s.active = s.sse2;
            s.activeName = "sse2";
        }
        if (s.avx2) {
            s.active = s.avx2;
            s.activeName = "avx2";
        }
        if (s.avx512) {
            s.active = s.avx512;
            s.activeName = "avx512";
        }
        return s;
    }();
    return sets;
}

}  // namespace

const BlendRowSet& ActiveBlendRows() { return *GetRowSets().active; }
const char* ActiveBlendRowSetName() { return GetRowSets().activeName; }

// The name must not be null. Unknown names and sets this processor lacks give null; the reference
// set is always returned for its name.
const BlendRowSet* BlendRowSetByName(const char* name) {
    if (std::strcmp(name, "reference") == 0) return &ReferenceBlendRows();
    if (std::strcmp(name, "sse2") == 0) return GetRowSets().sse2;
    if (std::strcmp(name, "avx2") == 0) return GetRowSets().avx2;
    if (std::strcmp(name, "avx512") == 0) return GetRowSets().avx512;
    return nullptr;
}

}  // namespace kavrin
