// LAYER (command 0) creates a layer or changes its settings, loads its picture and selects its frame;
// LAYERDEL (command 2) destroys a layer.
#pragma once

namespace kavrin {

struct Engine;

int HandleLayer(Engine& engine);
int HandleLayerDel(Engine& engine);

}  // namespace kavrin
