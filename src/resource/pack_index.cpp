#include "resource/pack_index.h"

#include "core/engine.h"

namespace kavrin {

int IndexPacks(Engine&) { return 0; }

}  // namespace kavrin
