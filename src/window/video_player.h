// The one video player of the run: what the movie commands set and MOVIESTATE reads back.
#pragma once

#include <cstdint>
#include <string>

namespace kavrin {

struct VideoPlayer {
    int32_t playerKind = 1;  // 1 the default player; 0 the simple player window
    std::string fileName;    // the video to play; empty = none
    int32_t x = 0, y = 0, width = 0, height = 0;  // in the main window's client coordinates
    int32_t volume = 256;    // 0..256
    bool playing = false;
};

}  // namespace kavrin
