// The drag map: an image layer whose coloured pixels act as the window's caption.
#pragma once

namespace kavrin {

struct Engine;
struct EngineNode;

// Window events: a left click at client (x, y) of window `window`.
void NoteDragMapClick(Engine& engine, int window, int x, int y);
// Input sampling: a noted click on a pixel of the drag map that is not black asks for a caption drag.
void TestDragMapClick(Engine& engine);
// Whether client point (x, y) lies on a pixel of `layer` whose red, green and blue are not all 0. The point is
// placed through the layer's own offset and its ancestors', and must lie inside every one of them.
bool DragMapHit(const EngineNode* layer, int x, int y);

}  // namespace kavrin
