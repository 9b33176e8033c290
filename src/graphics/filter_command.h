// FILTER: colour operations, blur, mosaic, scatter, flips, fills, crops and trimming, scaling, rotation,
// stamping, cross-fades, match masks and the exchange of two layers.
#pragma once

namespace kavrin {

struct Engine;

int HandleFilter(Engine& engine);

}  // namespace kavrin
