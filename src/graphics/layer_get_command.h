// LAYERGET: reads one setting or one pixel of a layer into a variable.
#pragma once

namespace kavrin {

struct Engine;

int HandleLayerGet(Engine& engine);  // 3

}  // namespace kavrin
