// Input devices: the keyboard, mouse and joystick state the scripts see.
#pragma once

namespace kavrin {

struct Engine;

// Once per main-loop turn: keyboard state and the cursor position of each window.
void PollInput(Engine& engine);
// At the start of a frame: key states of mouse, keyboard and joysticks.
void SampleInput(Engine& engine);

}  // namespace kavrin
