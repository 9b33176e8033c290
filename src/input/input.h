// Input devices: the keyboard, mouse and joystick state the scripts see.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/cross_thread.h"
#include "input/key_state.h"

namespace kavrin {

struct Engine;

// The mouse cursor's visibility, shared with the commands that show and hide it. A modal box reads and takes
// the visibility and the request from the thread it opens on, whichever runs the frames.
struct CursorState {
    CrossThread<bool> visible{true};     // as the engine last asked the desktop (or is about to)
    bool autoHide = true;                // hide the cursor while the keyboard is used
    uint32_t idleDelay = 2500;           // milliseconds from the start of keyboard use to the hiding
    CrossThread<uint8_t> pendingRequest; // carried out by the next sampling: 1 show, 2 hide
};
inline constexpr uint8_t kCursorShowRequest = 1;
inline constexpr uint8_t kCursorHideRequest = 2;

struct InputState {
    KeyStateTable keys;     // key-state counters by key code (system variables 78, 81–348)
    std::atomic<int> activeWindow{-1};  // the window whose keyboard state the last poll took, or −1 for none
    // The switches of OPTIONSET: any value but 0 is on.
    uint8_t mouseSampling = 1;
    uint8_t keyboardSampling = 1;
    uint8_t joystickSampling = 0;
    int32_t joystickCount = 0;  // devices found at start-up (system variable 77)
    CursorState cursor;

    // A caption drag the window's click handling asked for: window number + 1 (0 none) and the client position.
    std::mutex captionDragMutex;
    int32_t captionDragWindow = 0;
    int32_t captionDragX = 0, captionDragY = 0;

    // With a frame thread, the frame waits until the main thread has handled the events of every frame begun so
    // far and polled after them: input scripted for a frame is then sampled in that frame, all of it.
    std::mutex pollMutex;
    std::condition_variable pollDone;
    std::atomic<uint64_t> framesBegun{0};
    uint64_t framesPolled = 0;  // under pollMutex
};

// Once per main-loop turn: keyboard state and the cursor position of each window.
void PollInput(Engine& engine);
// At the start of a frame: key states of mouse, keyboard and joysticks, the cursor's auto-hide and pending
// requests, a minimised main window, a pending caption drag.
void SampleInput(Engine& engine);

// Frame thread: records that `framesBegun` frames have begun and waits until the main thread polled after their
// events (or the run ends). Main thread: NotePolled records a poll made after draining the events of the frames
// begun before that drain.
void WaitForFramePoll(Engine& engine, uint64_t framesBegun);
void NotePolled(Engine& engine, uint64_t framesBegunBeforeDrain);

// Start-up: opens the joysticks; whether any is in use.
bool SetUpJoysticks(Engine& engine);
// After a lost device and when a window becomes active.
void AcquireJoysticks(Engine& engine);

// OPTIONSET's mouse switch: switching it off hides the cursor and turns auto-hide off; switching it on shows
// the cursor and turns auto-hide on. Other values are stored without either.
void SetMouseSampling(Engine& engine, uint8_t value);

// Asks the next sampling to show the cursor (stopping the auto-hide timer) or to hide it; nothing when it is
// shown or hidden already.
void RequestCursorShow(Engine& engine);
void RequestCursorHide(Engine& engine);

// The window's click handling: the desktop is to drag window `window` by its caption from client (x, y).
void RequestCaptionDrag(Engine& engine, int window, int x, int y);

}  // namespace kavrin
