// LAYER (command 0) creates a layer or changes its settings, loads its picture and selects its frame;
// LAYERDEL (command 2) destroys a layer.
#pragma once

namespace kavrin {

struct Engine;
struct ResolvedLayerPath;

// The layer named by argument `nameId`, with ".N" added when argument `noId` is given, resolved against the
// current layer path. 0, or -1 after a reported failure.
int ResolveLayerArgument(Engine& engine, int nameId, int noId, ResolvedLayerPath& out);

int HandleLayer(Engine& engine);
int HandleLayerDel(Engine& engine);

}  // namespace kavrin
