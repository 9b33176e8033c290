// The pack archives of a title and their one global index.
#pragma once

namespace kavrin {

struct Engine;

// Finds and indexes the title's packs; 0 on success, non-zero after a reported failure.
int IndexPacks(Engine& engine);

}  // namespace kavrin
