// The window manager moves windows (the _NET_WM_MOVERESIZE request of the desktop's window-manager hints); our
// own pointer grab from the button press must be given up first, or the manager cannot take the pointer.
#include "platform/sdl/x11_window_drag.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace kavrin::platform {

bool StartX11WindowMove(SDL_Window* window, int rootX, int rootY) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const Window xWindow = info.info.x11.window;
    constexpr long kMove = 8;  // _NET_WM_MOVERESIZE_MOVE
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xWindow;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = rootX;
    event.xclient.data.l[1] = rootY;
    event.xclient.data.l[2] = kMove;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = 1;  // a normal application asks
    XUngrabPointer(display, CurrentTime);
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
    return true;
}

}  // namespace kavrin::platform
