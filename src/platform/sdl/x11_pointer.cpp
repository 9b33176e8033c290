// SDL keeps the desktop-wide pointer position from the input extension's raw motion and answers from that copy
// until such an event arrives; pointers moved by other means (synthetic input, some remote desktops) leave it
// stale. The server's own answer is always current.
#include "platform/sdl/x11_pointer.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace kavrin::platform {

bool QueryX11Pointer(SDL_Window* window, int& x, int& y) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY, &windowX, &windowY,
                       &buttons))
        return false;
    x = windowX;
    y = windowY;
    return true;
}

}  // namespace kavrin::platform
