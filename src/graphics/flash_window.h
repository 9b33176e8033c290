// The one Flash movie window of the run: a child window over the main window's client area. No player for
// vector movies exists here: the window shows the movie's embedded video when it has one, else black.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "window/video_playback.h"

namespace kavrin {

struct FlashWindow {
    std::string fileName;  // normalised
    int32_t x = 0, y = 0, width = 0, height = 0;
    int64_t tag = 0;
    int32_t totalFrames = 0;  // from the movie's header when it was opened
    bool active = false;      // a movie window is open
    bool windowShown = false;
    // The movie's embedded video, when it has one that the decoder plays.
    std::unique_ptr<VideoPlayback> control;
};

}  // namespace kavrin
