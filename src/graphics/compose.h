// Dirty rectangles and composition: every change records where it happened in the parent's dirty list,
// up to the layer root; once per frame the dirty areas of each window's root are composed anew.
#pragma once

#include <cstdint>

namespace kavrin {

struct Engine;
struct EngineNode;

// Records the node's rectangle in its parent's list, the parent's in the grandparent's, and so on.
void MarkDirty(EngineNode* node);
// The node and every ancestor up to the layer root need a full redraw.
void MarkWholeDirty(EngineNode* node);
// Composes the dirty rectangles of a folder layer into its own buffer. nested: 0 for a window's root,
// 1 inside another composition. 0, or -1 after a reported failure.
int ComposeLayer(Engine& engine, int window, EngineNode* node, int nested);
// Clears the dirty state of the node, its following siblings and everything below folder layers.
void ResetDirtyLists(EngineNode* first);

}  // namespace kavrin
