// The engine's four top-level windows (0 is the main window) and what their events leave for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cross_thread.h"

namespace kavrin {

struct Engine;
struct EngineNode;

// What the close box does.
enum CloseMode : uint8_t {
    kCloseRefused = 0,       // only raises the script's close request
    kCloseAsk = 1,           // asks the player first
    kCloseAllowed = 2,       // ends the engine
    kCloseWithoutEnding = 3  // closes this window only
};

// With a frame thread, the fields of type CrossThread are written by the main thread's event handling and input
// poll while scripts read them on the frame thread.
struct WindowRecord {
    int32_t number = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    CrossThread<uint8_t> closeMode{kCloseAsk};
    std::string title;
    EngineNode* rootLayer = nullptr;
    std::string menuName;
    int32_t updateLeft = 0, updateTop = 0, updateRight = 0, updateBottom = 0;
    CrossThread<bool> created{false};
    CrossThread<uint8_t> shown{1};  // 0 once hidden: the window is painted black
    uint8_t maximiseBox = 0;
    CrossThread<uint8_t> active{0};
    CrossThread<int32_t> mouseX{0};
    CrossThread<int32_t> mouseY{0};
    CrossThread<uint8_t> cursorOutside{0};
    uint8_t showCursorOnMove = 1, showCursorOnButton = 1, showCursorOnWheel = 1;
    CrossThread<uint8_t> hideArmed{0};  // a modal box on the main thread disarms it too
    uint32_t armTime = 0;
};

// Flags the window events leave for the input sampling and for scripts.
struct WindowEventFlags {
    CrossThread<int32_t> lastVirtualKey{0};
    CrossThread<int32_t> mouseButton{0};  // 1 left, 2 right, 4 middle
    CrossThread<int32_t> mouseMoved{0};   // 128 after a movement
    CrossThread<int32_t> wheelDelta{0};
    CrossThread<int32_t> maximiseRequest{0};
    CrossThread<int32_t> closeRequest{0};
    CrossThread<int64_t> lastMenuCommand{0};
    bool quitPosted = false;  // the main loop ends once it sees this (main thread only)
};

// Creates window `index` on the desktop from its record; false when the desktop refused.
bool CreateEngineWindow(Engine& engine, int index);
// Closes a window as its close message does: marks it not created and, unless its mode keeps the engine
// running, posts the quit.
void CloseEngineWindow(Engine& engine, int index);
// Drains the desktop's events into the window records and flags (the window procedure's work).
void DrainWindowEvents(Engine& engine);
// Replaces the dropped-file list with names the desktop gave (UTF-8), keeping the first 65536.
void StoreDroppedFiles(Engine& engine, const std::vector<std::string>& namesUtf8);

}  // namespace kavrin
