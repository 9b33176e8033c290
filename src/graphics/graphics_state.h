// The graphics core's share of the engine's run state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/blend.h"
#include "graphics/runtime_random.h"

namespace kavrin {

struct EngineNode;
struct MovieResources;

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

// Where a window's root sat, and the client's size, when the window last got the root's picture.
struct RootPlacement {
    int64_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    int32_t clientWidth = 0, clientHeight = 0;
    bool valid = false;  // false: the window has not shown this root (or was painted black since)
    bool operator==(const RootPlacement&) const = default;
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
    std::array<RootPlacement, 4> placements{};
    // Per window: the client-sized picture handed over when the root is not exactly the client's picture.
    std::array<std::vector<uint32_t>, 4> staging;
    // rand() of the run-time library, seeded at start-up with the time in seconds.
    RuntimeRandom runtimeRandom;
    // Shared by the movie layers (layer_movie.h); none while no movie was opened.
    std::shared_ptr<MovieResources> movies;
};

}  // namespace kavrin
