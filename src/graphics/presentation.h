// Showing the layer tree in the windows, and pacing the frames.
#pragma once

namespace kavrin {

struct Engine;

// The screen layer "W0" under the layer root, sized like the main window.
void CreateScreenLayer(Engine& engine);
// Sleeps to the frame's due time; true when drawing is to be skipped for this frame.
bool PaceFrame(Engine& engine);
// Composes and shows what changed in window `index`; non-zero on failure.
int PresentWindow(Engine& engine, int index);
void CountPresentedFrame(Engine& engine);
void ResetDirtyLists(Engine& engine);

}  // namespace kavrin
