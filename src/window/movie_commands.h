// The video commands: MOVIE, MOVIESTOP and MOVIESTATE.
#pragma once

namespace kavrin {

struct Engine;

// Command 49: places, opens, plays and stops the video, sets its volume and the player kind.
int HandleMovie(Engine& engine);
// Command 50: the video stops and is forgotten; the volume goes back to 256.
int HandleMovieStop(Engine& engine);
// Command 51: the first given of ids 0..5 (playing, x, y, width, height, volume) into id 6's element.
int HandleMovieState(Engine& engine);

}  // namespace kavrin
