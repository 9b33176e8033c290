// The one video player of the run: what the movie commands set and MOVIESTATE reads back, and the two players
// that show videos over the main window.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "window/video_playback.h"

namespace kavrin {

struct Engine;

struct VideoPlayer {
    int32_t playerKind = 1;  // 1 the default player; 0 the simple player window
    std::string fileName;    // the video for the default player; empty = none
    int32_t x = 0, y = 0, width = 0, height = 0;  // in the main window's client coordinates
    int32_t volume = 256;    // 0..256
    bool playing = false;
    // The default player, from its play until its end, MOVIESTOP or the next play.
    std::unique_ptr<VideoPlayback> graph;
    // The simple player's window, from MOVIE with a file until MOVIESTOP or the next file.
    std::unique_ptr<VideoPlayback> simpleWindow;
    std::string simpleFile;
    // Where the two windows cover the main window (empty: no window), for the main thread's events.
    mutable std::mutex areasMutex;
    platform::Rect graphArea, simpleArea;
};

// The frame's turn of the players, before the scripts run: a video that has played to its end is handled (the
// default player is released, the simple one stops).
void ServeVideoPlayers(Engine& engine);
// The pictures due when the frame is shown, and the end of a video noted for the next frame.
void AdvanceVideoPlayers(Engine& engine);
// Whether the main window's picture is covered, so that frames are not drawn: while the simple player's window
// is open, or while the default player plays.
bool VideoCoversMainWindow(const Engine& engine);
// Whether the main window may switch to full screen: only with the default player and while nothing plays.
bool VideoAllowsFullScreen(const Engine& engine);
// Whether a click at a client point of the main window falls on a video window, which takes it for itself.
bool VideoWindowAt(const Engine& engine, int x, int y);
// Shut-down: both players are released.
void ReleaseVideoPlayers(Engine& engine);

}  // namespace kavrin
