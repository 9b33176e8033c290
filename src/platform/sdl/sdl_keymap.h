// The one table from SDL scancodes to the desktop's virtual-key codes that scripts use.
#pragma once

#include <SDL.h>

namespace kavrin::platform {

// Virtual-key code of a physical key, or 0 when the key has none.
int VirtualKeyFromScancode(SDL_Scancode scancode);
// The side-less code of a left/right key (left shift 0xA0 -> shift 0x10); other keys map to themselves.
int GenericVirtualKey(int virtualKey);

}  // namespace kavrin::platform
