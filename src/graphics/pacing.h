// Frame pacing: waiting for each frame's due time, deciding when a late frame skips its drawing,
// and the per-second frame statistics.
#pragma once

#include <cstdint>

namespace kavrin {

struct Engine;

// Sleeps to the frame's due time; true when this frame's drawing is to be skipped.
bool PaceFrame(Engine& engine);
// One more frame was presented in the running second.
void CountPresentedFrame(Engine& engine);
// FRAMERATE's rate: frames per second from now on; the pacing restarts from now (the next frame is due one
// period later) and so do the per-second statistics.
void SetFramesPerSecond(Engine& engine, int32_t framesPerSecond);
// The rate as SetFramesPerSecond sets it, and skipping.
void SetFrameRate(Engine& engine, int32_t framesPerSecond, bool frameSkip);
// Restarts the statistics: the running counts become the previous second's, the current second is recorded.
void RestartFrameStatistics(Engine& engine);

}  // namespace kavrin
