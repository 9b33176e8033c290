// The graphics core's share of the engine's run state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/blend.h"

namespace kavrin {

struct EngineNode;

struct FramePacer {
    uint32_t referenceTime = 0;   // due time of the last frame, milliseconds
    uint32_t accumulator = 0;     // fractional part of the frame period, 16.16 fixed point
    uint32_t frameStartTime = 0;  // used by time-based commands
    uint32_t recordedSecond = 0;  // the second (time / 1000) the running counts belong to
    int32_t ticksThisSecond = 0;
    int32_t ticksLastSecond = 0;
    int32_t framesThisSecond = 0;  // frames presented
    int32_t framesLastSecond = 0;
};

struct GraphicsState {
    // Base of every layer path scripts give; system variable 64. Read and write through
    // CurrentLayerPath / SetCurrentLayerPath (layer_path.h).
    std::string currentLayerPath = "W0";
    // The layer the text system draws into, or none.
    EngineNode* textTarget = nullptr;
    // Weights of the mask being drawn through; rebuilt for every masked child.
    MaskTable maskTable;
    FramePacer pacer;
    // Per window: its root was presented since it was last painted black.
    std::array<bool, 4> presented{};
    // Per window: the picture handed over when the root does not sit at the window's origin.
    std::array<std::vector<uint32_t>, 4> staging;
};

}  // namespace kavrin
