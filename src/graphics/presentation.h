// Showing the layer tree in the windows.
#pragma once

namespace kavrin {

struct Engine;

// Composes what changed under window `index`'s root and shows the composed area. Returns 0, -1 when the
// composition failed (already reported), 1 when the engine is ending.
int PresentWindow(Engine& engine, int index);
// Clears the dirty lists of the whole layer tree at the end of a drawn frame.
void ResetDirtyLists(Engine& engine);

}  // namespace kavrin
