// The desktop commands of a script: the clipboard (CLIPSET, CLIPGET), message boxes and the input dialog
// (DIALOG), and the frame rate (FRAMERATE).
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

struct Engine;

// Command 4: puts id 1's text on the clipboard when ids 0 and 1 are given.
int HandleClipSet(Engine& engine);
// Command 5: the clipboard's text into id 1's element; −1 (the thread waits a frame) when it holds none.
int HandleClipGet(Engine& engine);
// Command 6: a message box, or with id 16 the input dialog.
int HandleDialog(Engine& engine);
// Command 19: id 0 the frames per second (restarting the pacing and its statistics), id 1 frame skipping.
int HandleFrameRate(Engine& engine);

// The clipboard's text as CLIPGET keeps it: at most 1024 bytes without splitting a two-byte character,
// bytes 0..31 dropped.
std::string ClipboardTextForScript(std::string_view codePageText);

}  // namespace kavrin
