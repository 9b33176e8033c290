// Shapes go through the X shape extension: a window region is a list of rectangles there as well. Stacking
// talks to the server directly, as SDL's own raise also gives the window the focus.
#include "platform/sdl/x11_window_extras.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <climits>

namespace kavrin::platform {

namespace {

bool X11Of(SDL_Window* window, Display*& display, ::Window& xWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xWindow = info.info.x11.window;
    return true;
}

int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Under a window manager that reparents its windows, ours are no siblings and the server refuses the
// request; that is no reason to end the process, as Xlib's default handler would.
void ConfigureQuietly(Display* display, ::Window xWindow, unsigned mask, XWindowChanges& changes) {
    XSync(display, False);
    auto previous = XSetErrorHandler(IgnoreError);
    XConfigureWindow(display, xWindow, mask, &changes);
    XSync(display, False);
    XSetErrorHandler(previous);
}

short Clamp16(int v) { return static_cast<short>(std::clamp(v, SHRT_MIN, SHRT_MAX)); }
unsigned short ClampSize(int v) { return static_cast<unsigned short>(std::clamp(v, 0, USHRT_MAX)); }

}  // namespace

bool SetX11WindowShape(SDL_Window* window, const std::vector<Rect>& rectangles) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    if (!X11Of(window, display, xWindow)) return false;
    int eventBase = 0, errorBase = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase)) return false;
    std::vector<XRectangle> list;
    list.reserve(rectangles.size());
    for (const Rect& r : rectangles)
        if (!r.Empty()) list.push_back({Clamp16(r.left), Clamp16(r.top), ClampSize(r.Width()), ClampSize(r.Height())});
    XShapeCombineRectangles(display, xWindow, ShapeBounding, 0, 0, list.data(), static_cast<int>(list.size()), ShapeSet,
                            Unsorted);
    XFlush(display);
    return true;
}

bool X11HasWindowManager(SDL_Window* window) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    if (!X11Of(window, display, xWindow)) return true;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data) == Success &&
                       type != None && count > 0;
    if (data) XFree(data);
    return found;
}

bool RestackX11Window(SDL_Window* window, ZOrder order, SDL_Window* main) {
    Display* display = nullptr;
    ::Window xWindow = 0;
    if (!X11Of(window, display, xWindow)) return false;
    switch (order) {
    case ZOrder::NoTopmost: return true;
    case ZOrder::Bottom: XLowerWindow(display, xWindow); break;
    case ZOrder::BehindMain: {
        Display* mainDisplay = nullptr;
        ::Window mainWindow = 0;
        if (!X11Of(main, mainDisplay, mainWindow) || mainWindow == xWindow) return false;
        XWindowChanges changes{};
        changes.sibling = mainWindow;
        changes.stack_mode = Below;
        ConfigureQuietly(display, xWindow, CWSibling | CWStackMode, changes);
        break;
    }
    default: XRaiseWindow(display, xWindow); break;
    }
    XFlush(display);
    return true;
}

}  // namespace kavrin::platform
