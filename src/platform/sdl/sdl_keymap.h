// The one table from SDL scancodes to the desktop's virtual-key codes that scripts use.
#pragma once

#include <SDL.h>

namespace kavrin::platform {

// Virtual-key code of a physical key, or 0 when the key has none.
int VirtualKeyFromScancode(SDL_Scancode scancode);
// The side-less code of a left/right key (left shift 0xA0 -> shift 0x10); other keys map to themselves.
int GenericVirtualKey(int virtualKey);
// Virtual-key code of an SDL mouse button (left 1, right 2, middle 4, extra buttons 5 and 6), or 0.
int VirtualKeyFromMouseButton(int button);
// Keys that go to the window's system menu instead of the window: Alt, F10, and any key pressed with Alt.
bool IsSystemKey(int virtualKey, bool altHeld);

}  // namespace kavrin::platform
