/*
 * Docks a small window into the desktop's system tray and reports clicks on it. Show opens a
 * private display connection, finds the tray as the owner of the per-screen tray selection,
 * creates the icon window with size hints, XEmbed info and the tip as its name, then asks the tray
 * by client message to dock it. Poll, called after Show, drains pending events on that connection,
 * redrawing on exposure and turning button events into actions. Impl owns the connection and the
 * window and frees both when destroyed.
 */
#include "platform/sdl/x11_tray_icon.h"

// Before Xlib, whose macros (None) would clash with its names.
#include "platform/platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>

namespace kavrin::platform {

namespace {

constexpr long kRequestDock = 0;           // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kXembedMapped = 1;          // XEMBED_MAPPED
// Two left presses closer than this many milliseconds of server time count as a double click.
constexpr unsigned long kDoubleClickMs = 400;
// Width and height of the icon window in pixels, also hinted to the tray as its minimum and base
// size.
constexpr int kSide = 22;

}  // namespace

struct X11TrayIcon::Impl {
    Display* display = nullptr;
    Window window = 0;
    Time lastPress = 0;
    // Cleared after a double click, so a third quick press starts a new click instead of a second
    // double click.
    bool pressedBefore = false;

    ~Impl() {
        if (!display) return;
        if (window) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    // A small picture of our own: a blue square with three white lines, as a menu is drawn.
    void Draw() {
        XWindowAttributes attributes;
        // The size is read on every draw because the tray may give the socket a size other than
        // kSide.
        if (!XGetWindowAttributes(display, window, &attributes)) return;
        const int w = attributes.width, h = attributes.height;
        GC gc = XCreateGC(display, window, 0, nullptr);
        XSetForeground(display, gc, 0x3669C9);
        XFillRectangle(display, window, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XSetForeground(display, gc, 0xFFFFFF);
        for (int i = 0; i < 3; ++i)
            XFillRectangle(display, window, gc, w / 5, h / 4 + i * h / 4 - h / 16, static_cast<unsigned>(w * 3 / 5),
                           static_cast<unsigned>(std::max(h / 8, 1)));
        XFreeGC(display, gc);
    }
};

X11TrayIcon::X11TrayIcon() : impl_(std::make_unique<Impl>()) {}
X11TrayIcon::~X11TrayIcon() = default;

bool X11TrayIcon::Show(const std::string& tipUtf8) {
    Impl& d = *impl_;
    d.display = XOpenDisplay(nullptr);
    if (!d.display) return false;
    const int screen = DefaultScreen(d.display);
    // The selection is named per screen, so screen 0 gives _NET_SYSTEM_TRAY_S0.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    const Window tray = XGetSelectionOwner(d.display, XInternAtom(d.display, selection.c_str(), False));
    // The display stays open for the destructor to close; window stays 0, so Poll does nothing.
    if (tray == None) return false;
    d.window = XCreateSimpleWindow(d.display, RootWindow(d.display, screen), 0, 0, kSide, kSide, 0, 0, 0x3669C9);
    XSelectInput(d.display, d.window, ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    // Trays size their sockets from the icon's size hints.
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        hints->flags = PMinSize | PBaseSize;
        hints->min_width = hints->base_width = kSide;
        hints->min_height = hints->base_height = kSide;
        XSetWMNormalHints(d.display, d.window, hints);
        XFree(hints);
    }
    // XEmbed version 0 with the mapped flag set.
    const long info[2] = {0, kXembedMapped};
    const Atom xembedInfo = XInternAtom(d.display, "_XEMBED_INFO", False);
    XChangeProperty(d.display, d.window, xembedInfo, xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    // The tip: trays show the window's name when the pointer rests on the icon.
    XStoreName(d.display, d.window, tipUtf8.c_str());
    XChangeProperty(d.display, d.window, XInternAtom(d.display, "_NET_WM_NAME", False),
                    XInternAtom(d.display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(tipUtf8.data()), static_cast<int>(tipUtf8.size()));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = tray;
    event.xclient.message_type = XInternAtom(d.display, "_NET_SYSTEM_TRAY_OPCODE", False);
    event.xclient.format = 32;
    // Data words are timestamp, opcode and the window to dock.
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = kRequestDock;
    event.xclient.data.l[2] = static_cast<long>(d.window);
    XSendEvent(d.display, tray, False, NoEventMask, &event);
    // Flushes the dock request to the server before returning, since nothing else sends output
    // until Poll.
    XSync(d.display, False);
    return true;
}

void X11TrayIcon::Poll(std::vector<int>& actions) {
    Impl& d = *impl_;
    if (!d.display || !d.window) return;
    // XPending keeps Poll from blocking; it returns once the queue is empty.
    while (XPending(d.display)) {
        XEvent event;
        XNextEvent(d.display, &event);
        switch (event.type) {
        case Expose:
            // A count of 0 marks the last of a run of exposures, so one redraw covers them all.
            if (event.xexpose.count == 0) d.Draw();
            break;
        case ButtonPress:
            if (event.xbutton.button != Button1) break;
            // Presses at times 1000 and 1300 give 300, under 400, so the second is a double click.
            if (d.pressedBefore && event.xbutton.time - d.lastPress < kDoubleClickMs) {
                actions.push_back(kTrayLeftDoubleClick);
                d.pressedBefore = false;
            } else {
                actions.push_back(kTrayLeftDown);
                d.pressedBefore = true;
            }
            d.lastPress = event.xbutton.time;
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button3) actions.push_back(kTrayRightUp);
            break;
        default: break;
        }
    }
}

}  // namespace kavrin::platform
