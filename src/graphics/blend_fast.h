// The processor-specific blend row sets. Each returns null when this build or this processor lacks it.
// Every row of a fast set gives exactly the bytes of the reference row it replaces.
#pragma once

#include "graphics/blend.h"

namespace kavrin {

const BlendRowSet* Sse2BlendRows();
const BlendRowSet* Avx2BlendRows();
const BlendRowSet* Avx512BlendRows();

}  // namespace kavrin
