/*
 * Both sets report null here, so every caller falls back to another set.
 */
#include "graphics/blend_fast.h"

namespace kavrin {

const BlendRowSet* Sse2BlendRows() { return nullptr; }
const BlendRowSet* Avx2BlendRows() { return nullptr; }

}  // namespace kavrin
