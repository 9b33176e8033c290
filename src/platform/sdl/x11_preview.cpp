// Straight Xlib rather than SDL: SDL can draw into a foreign window, but it neither watches one for exposure
// nor tells when it is destroyed, and a preview must redraw and end with its settings dialog.
#include "platform/sdl/x11_preview.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdlib>

namespace kavrin::platform {

namespace {

// Xlib's default handler ends the process on any error; a handle that names no window, or a window that
// goes away between two requests, is no reason for that.
bool xErrorSeen = false;
int NoteError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

// One channel of a BGRA pixel moved into the place a visual's mask gives it.
unsigned long Channel(uint32_t value, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
    return (scaled << shift) & mask;
}

XImage* MakeImage(Display* display, Visual* visual, int depth, const std::vector<uint32_t>& pixels, int width,
                  int height) {
    char* data = static_cast<char*>(std::malloc(static_cast<size_t>(width) * height * 4));
    if (!data) return nullptr;
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (!image) {
        std::free(data);
        return nullptr;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            XPutPixel(image, x, y,
                      Channel((p >> 16) & 0xFF, visual->red_mask) | Channel((p >> 8) & 0xFF, visual->green_mask) |
                          Channel(p & 0xFF, visual->blue_mask));
        }
    return image;
}

}  // namespace

bool ShowPreviewInX11Window(uint64_t parent, const std::vector<uint32_t>& pixels, int width, int height) {
    if (parent == 0 || parent > 0xFFFFFFFFu || width < 1 || height < 1 ||
        pixels.size() != static_cast<size_t>(width) * height)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XErrorHandler previous = XSetErrorHandler(NoteError);
    xErrorSeen = false;
    const Window parentWindow = static_cast<Window>(parent);
    XWindowAttributes attributes;
    bool shown = false;
    if (XGetWindowAttributes(display, parentWindow, &attributes) && !xErrorSeen &&
        attributes.visual->c_class == TrueColor) {
        const unsigned long black = BlackPixel(display, XScreenNumberOfScreen(attributes.screen));
        const Window child = XCreateSimpleWindow(display, parentWindow, 0, 0, static_cast<unsigned>(attributes.width),
                                                 static_cast<unsigned>(attributes.height), 0, black, black);
        XImage* image = MakeImage(display, attributes.visual, attributes.depth, pixels, width, height);
        XSync(display, False);
        if (image && !xErrorSeen) {
            XSelectInput(display, child, ExposureMask | StructureNotifyMask);
            XMapWindow(display, child);
            GC gc = XCreateGC(display, child, 0, nullptr);
            XSync(display, False);
            // A parent gone already would leave us waiting for events that never come.
            shown = !xErrorSeen;
            // The parent's owner destroys it, and with it our child, when the settings dialog closes.
            for (bool open = shown; open;) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == Expose && event.xexpose.count == 0)
                    XPutImage(display, child, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
                else if (event.type == DestroyNotify && event.xdestroywindow.window == child)
                    open = false;
            }
            XFreeGC(display, gc);
        }
        if (image) XDestroyImage(image);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return shown;
}

}  // namespace kavrin::platform
