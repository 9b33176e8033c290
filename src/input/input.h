// Input devices: the keyboard, mouse and joystick state the scripts see.
#pragma once

#include <atomic>

#include "input/key_state.h"

namespace kavrin {

struct Engine;

struct InputState {
    KeyStateTable keys;     // key-state counters by key code (system variables 78, 81–348)
    std::atomic<int> activeWindow{-1};  // the window whose keyboard state the last poll took, or −1 for none
    bool mouseSampling = true;
    bool keyboardSampling = true;
};

// Once per main-loop turn: keyboard state and the cursor position of each window.
void PollInput(Engine& engine);
// At the start of a frame: key states of mouse and keyboard.
void SampleInput(Engine& engine);

}  // namespace kavrin
