// The Flash movie window commands: FLASHOPEN, FLASHCLOSE and FLASHGET.
#pragma once

namespace kavrin {

struct Engine;

// Command 13: places the window, names its movie and opens it.
int HandleFlashOpen(Engine& engine);
// Command 14: closes the window and forgets the movie.
int HandleFlashClose(Engine& engine);
// Command 15: the first given of playing, x, y, width, height, frame, tag, frames into slot 8's element.
int HandleFlashGet(Engine& engine);

// The frame's turn of the movie's video, when the frame's picture is due.
void AdvanceFlashWindow(Engine& engine);
// Shut-down: the control and the window go.
void ReleaseFlashWindow(Engine& engine);

}  // namespace kavrin
