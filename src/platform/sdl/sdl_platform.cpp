// The SDL2 backend: real windows, events, message boxes and clock.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/pad_keys.h"
#include "platform/platform.h"
#include "platform/session_signals.h"
#include "platform/sdl/main_thread_calls.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_keymap.h"
#include "platform/sdl/sdl_menus.h"
#include "platform/sdl/x11_preview.h"
#include "platform/sdl/x11_tray_icon.h"
#include "platform/sdl/x11_pointer.h"
#include "platform/sdl/x11_window_drag.h"
#include "platform/sdl/x11_window_extras.h"

namespace kavrin::platform {

namespace {

// A box that waits for the player, as the session's signals see it.
class OpenBox {
public:
    // Calls BoxOpened on construction and BoxClosed on destruction, so every way out of a box, an
    // exception included, pairs the two calls. Copying is deleted, so no second BoxClosed can
    // follow.
    explicit OpenBox(SessionSignals& signals) : signals_(signals) { signals_.BoxOpened(); }
    ~OpenBox() { signals_.BoxClosed(); }
    OpenBox(const OpenBox&) = delete;
    OpenBox& operator=(const OpenBox&) = delete;

private:
    SessionSignals& signals_;
};

// Implements Platform on SDL with the main thread owning every SDL object. Calls from other
// threads go through calls_, which runs them on the main thread and hands back their result, while
// pictures, overlays and input cross threads through canvasMutex_ and inputMutex_. The class is
// its own SdlMenuHost, privately, so only menus_ reaches those methods.
class SdlPlatform final : public Platform, private SdlMenuHost {
public:
    // Made on the main thread: the thread SDL's video objects belong to.
    SdlPlatform(int scale, bool padKeys) : scale_(scale), padKeysOn_(padKeys), menus_(*this) {}
    // Signals stop first, so no quit arrives during teardown. Windows, the cursor, joysticks and
    // audio are all released before SDL_Quit.
    ~SdlPlatform() override {
        signals_.Stop();
        for (int i = 0; i < kMaxWindows; ++i) DestroyWindow(i);
        if (cursor_) SDL_FreeCursor(cursor_);
        for (Joystick& j : joysticks_) CloseJoystick(j);
        audio_.reset();
        SDL_Quit();
    }

    bool Start(std::string& error) {
        // Hints take effect only when set before SDL_Init. Closing the last window must not turn
        // into SDL_QUIT, because the engine gets a Close event instead, and a full-screen window
        // must not minimise when it loses focus.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        // Nearest-pixel scaling keeps the enlarged picture sharp.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        // Joysticks are read whichever window has the focus, as a background device.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // The software renderer draws into the window's own framebuffer. SDL would otherwise put that
        // framebuffer on a GL texture, and Mesa's software GL shows the first pictures after a resize against
        // the old height: a menu bar added before the window was shown sat 20 rows above the window's top,
        // and the still picture of a title stayed shifted until something changed.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // The session's signals are ours (SDL would only queue a quit, which an open box never reads); they are
        // blocked before SDL starts threads of its own, which so inherit the block.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // A quit from the session's signals is queued like SDL's own and wakes the main thread,
        // which may be waiting in calls_.
        signals_.Start([this] {
            Push({EventType::Quit, 0, 0, 0, 0});
            calls_.Wake();
        });
        // Audio and joysticks are not started here; Audio and OpenJoysticks start their subsystems
        // on demand.
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
            error = SDL_GetError();
            return false;
        }
        return true;
    }

    bool IsHeadless() const override { return false; }

    uint32_t Milliseconds() override {
        // SDL_GetTicks wraps at 2^32 exactly like the desktop's multimedia timer.
        return SDL_GetTicks();
    }
    // Both go through Wait, so a pause on the main thread keeps drawing and keeps serving
    // handed-over calls.
    void Sleep(uint32_t milliseconds) override { Wait(milliseconds); }
    void IdleWait(uint32_t milliseconds) override { Wait(milliseconds); }

    LocalTime Now() override {
        auto now = std::chrono::system_clock::now();
        std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        std::tm tm{};
        // localtime_r fills a local tm, so threads do not share the C library's static result.
        localtime_r(&seconds, &tm);
        LocalTime t;
        t.year = tm.tm_year + 1900;
        t.month = tm.tm_mon + 1;
        t.day = tm.tm_mday;
        t.dayOfWeek = tm.tm_wday;
        t.hour = tm.tm_hour;
        t.minute = tm.tm_min;
        t.second = tm.tm_sec;
        // The milliseconds come from the same clock reading as the seconds: 5250 ms since the
        // epoch gives 250.
        t.millisecond =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
        return t;
    }

    DesktopInfo Desktop() override {
        // Display queries run on the main thread, as do all the window calls below.
        return calls_.Run([&] { return ReadDesktop(); });
    }

    MemoryStatus Memory() override { return SystemMemory(); }

    bool OpenWindow(int index, const WindowSpec& request) override {
        return calls_.Run([&] { return CreateWindow(index, request); });
    }

    void CloseWindow(int index) override {
        calls_.Run([&] { DestroyWindow(index); });
    }

    bool WindowExists(int index) const override {
        // Reads the atomic flag, so any thread can ask without waiting for the main thread.
        return index >= 0 && index < kMaxWindows && open_[index].load();
    }

    void SetWindowTitle(int index, std::string_view titleUtf8) override {
        if (index < 0 || index >= kMaxWindows) return;
        calls_.Run([&] {
            // The view is copied into a string to get the terminating zero SDL needs.
            if (windows_[index].window) SDL_SetWindowTitle(windows_[index].window, std::string(titleUtf8).c_str());
        });
    }

    void SetWindowSize(int index, int width, int height) override {
        if (index < 0 || index >= kMaxWindows) return;
        calls_.Run([&] {
            Window& w = windows_[index];
            if (!w.window) return;
            // A scale of 0 or less means 1. The window's outer size counts the bar, while the
            // logical size keeps client pixels: 320 x 240 at scale 2 with no bar gives a 640 x 480
            // window.
            int factor = scale_ > 0 ? scale_ : 1;
            const int bar = menus_.BarSpace(index);
            SDL_SetWindowSize(w.window, width * factor, (height + bar) * factor);
            // w.width and w.height keep the client size, so later relayouts and full-screen exits
            // can restore it.
            w.width = width;
            w.height = height;
            SDL_RenderSetLogicalSize(w.renderer, width, height + bar);
        });
    }

    void ShowWindow(int index, bool show) override {
        if (index < 0 || index >= kMaxWindows) return;
        calls_.Run([&] {
            if (!windows_[index].window) return;
            if (show) {
                SDL_ShowWindow(windows_[index].window);
            } else {
                SDL_HideWindow(windows_[index].window);
            }
        });
    }

    void RaiseWindow(int index) override {
        if (index < 0 || index >= kMaxWindows) return;
        calls_.Run([&] {
            if (!windows_[index].window) return;
            // Restoring first brings a minimised window back before it is raised.
            SDL_RestoreWindow(windows_[index].window);
            SDL_ShowWindow(windows_[index].window);
            SDL_RaiseWindow(windows_[index].window);
        });
    }

    FullScreenResult SetFullScreen(int index, bool on) override {
        if (index < 0 || index >= kMaxWindows) return FullScreenResult::Failed;
        return calls_.Run([&] {
            Window& w = windows_[index];
            if (!w.window) return FullScreenResult::Failed;
            // A window SDL cannot place on a display is treated as being on display 0.
            const int display = std::max(SDL_GetWindowDisplayIndex(w.window), 0);
            SDL_DisplayMode mode;
            SDL_Rect bounds;
            // The display mode and bounds matter only when switching on; switching off never
            // queries them.
            if (on && (SDL_GetDesktopDisplayMode(display, &mode) != 0 || SDL_GetDisplayBounds(display, &bounds) != 0))
                return FullScreenResult::NoDisplayMode;
            const int factor = scale_ > 0 ? scale_ : 1;
            if (on && !X11HasWindowManager(w.window)) {
                // Nobody would take the full-screen request: the window covers the display itself.
                w.fullScreen = true;
                w.covering = true;
                // The windowed position is kept so that leaving full screen can put the window
                // back.
                SDL_GetWindowPosition(w.window, &w.windowedX, &w.windowedY);
                SDL_SetWindowBordered(w.window, SDL_FALSE);
                SDL_SetWindowPosition(w.window, bounds.x, bounds.y);
                SDL_SetWindowSize(w.window, bounds.w, bounds.h);
                SDL_RaiseWindow(w.window);
                return FullScreenResult::Switched;
            }
            // Leaving the covering mode restores the border the window was made with, then its
            // scaled size including the bar, then its position.
            if (!on && w.covering) {
                w.fullScreen = false;
                w.covering = false;
                SDL_SetWindowBordered(w.window, w.framed ? SDL_TRUE : SDL_FALSE);
                SDL_SetWindowSize(w.window, w.width * factor, (w.height + menus_.BarSpace(index)) * factor);
                SDL_SetWindowPosition(w.window, w.windowedX, w.windowedY);
                return FullScreenResult::Switched;
            }
            // Otherwise SDL's desktop full screen is used, which keeps the display mode and
            // stretches the window over the display.
            if (SDL_SetWindowFullscreen(w.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
                return FullScreenResult::Failed;
            w.fullScreen = on;
            // Back at the size it had: the desktop may have kept the full-screen size.
            if (!on) SDL_SetWindowSize(w.window, w.width * factor, (w.height + menus_.BarSpace(index)) * factor);
            return FullScreenResult::Switched;
        });
    }

    void SetWindowPosition(int index, int x, int y) override {
        if (index < 0 || index >= kMaxWindows) return;
        calls_.Run([&] {
            if (!windows_[index].window) return;
            int top = 0, left = 0;
            // The engine places the outer frame, while SDL places the client area: with a 24-row
            // title and a 4-column border, (100, 100) goes to SDL as (104, 124). Borders SDL
            // cannot report count as 0.
            SDL_GetWindowBordersSize(windows_[index].window, &top, &left, nullptr, nullptr);
            SDL_SetWindowPosition(windows_[index].window, x + left, y + top);
        });
    }

    bool WindowPosition(int index, int& x, int& y) const override {
        if (!WindowExists(index)) return false;
        return calls_.Run([&] {
            if (!windows_[index].window) return false;
            int top = 0, left = 0;
            SDL_GetWindowBordersSize(windows_[index].window, &top, &left, nullptr, nullptr);
            // Reverses SetWindowPosition: the client position less the borders.
            SDL_GetWindowPosition(windows_[index].window, &x, &y);
            x -= left;
            y -= top;
            return true;
        });
    }

    void SetWindowZOrder(int index, ZOrder order) override {
        if (index < 0 || index >= kMaxWindows) return;
        calls_.Run([&] {
            SDL_Window* window = windows_[index].window;
            if (!window) return;
            // Sets SDL's own always-on-top flag first, then calls RestackX11Window, which is also
            // given window 0.
            SDL_SetWindowAlwaysOnTop(window, order == ZOrder::Topmost ? SDL_TRUE : SDL_FALSE);
            RestackX11Window(window, order, windows_[0].window);
        });
    }

    void SetMaximiseBox(int index, bool on) override {
        if (index < 0 || index >= kMaxWindows) return;
        // Only recorded here; Translate reads it when a maximise is reported.
        calls_.Run([&] { windows_[index].maximiseBox = on; });
    }

    void MinimiseWindow(int index, bool minimise) override {
        if (index < 0 || index >= kMaxWindows) return;
        calls_.Run([&] {
            SDL_Window* window = windows_[index].window;
            if (!window) return;
            if (minimise) {
                SDL_MinimizeWindow(window);
            } else {
                SDL_RestoreWindow(window);
            }
        });
    }

    bool SetWindowShape(int index, const std::vector<Rect>& rectangles) override {
        if (index < 0 || index >= kMaxWindows) return false;
        return calls_.Run([&] {
            Window& w = windows_[index];
            if (!w.window) return false;
            // The rectangles are client pixels; the window shows them scaled as a whole.
            int windowWidth = 0, windowHeight = 0;
            SDL_GetWindowSize(w.window, &windowWidth, &windowHeight);
            std::vector<Rect> scaled;
            scaled.reserve(rectangles.size());
            for (const Rect& r : rectangles) {
                int left = 0, top = 0, right = 0, bottom = 0;
                // Each corner goes through the renderer's logical-to-window mapping, so the
                // integer scale and any letterbox offset apply: at scale 2 with no offset, {10,
                // 10, 20, 20} becomes {20, 20, 40, 40}.
                SDL_RenderLogicalToWindow(w.renderer, static_cast<float>(r.left), static_cast<float>(r.top), &left, &top);
                SDL_RenderLogicalToWindow(w.renderer, static_cast<float>(r.right), static_cast<float>(r.bottom), &right,
                                          &bottom);
                scaled.push_back({left, top, right, bottom});
            }
            return SetX11WindowShape(w.window, scaled);
        });
    }

    std::vector<std::string> TakeDroppedFiles() override {
        std::lock_guard<std::mutex> lock(inputMutex_);
        // One call returns one drop's names, oldest first; each DropFiles event matches one such
        // group.
        if (drops_.empty()) return {};
        std::vector<std::string> names = std::move(drops_.front());
        drops_.pop_front();
        return names;
    }

    bool Present(int index, const uint32_t* pixels, int width, int height, const Rect& area) override {
        // Any thread may present. The window must be open and the picture non-empty, and area is
        // given in canvas rows counted from the top.
        if (!WindowExists(index) || !pixels || width <= 0 || height <= 0) return false;
        Window& w = windows_[index];
        {
            std::lock_guard<std::mutex> lock(canvasMutex_);
            // A size change starts a black, opaque canvas of the new size and marks all of it for
            // upload, since the old texture no longer fits.
            if (w.canvasWidth != width || w.canvasHeight != height) {
                w.canvas.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
                w.canvasWidth = width;
                w.canvasHeight = height;
                w.pending = Rect{0, 0, width, height};
            }
            // The area is clipped to the picture; an area that clips to nothing returns true with
            // no pixels copied.
            int left = std::max(area.left, 0), right = std::min(area.right, width);
            int top = std::max(area.top, 0), bottom = std::min(area.bottom, height);
            if (left >= right || top >= bottom) return true;
            for (int y = top; y < bottom; ++y) {
                // The incoming rows run bottom-up: with height 240, canvas row 0 is taken from
                // source row 239.
                const uint32_t* src = pixels + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width);
                std::copy(src + left, src + right, w.canvas.begin() + static_cast<ptrdiff_t>(y) * width + left);
            }
            // The dirty rectangle grows to cover this area until Flush uploads it.
            Unite(w.pending, Rect{left, top, right, bottom});
        }
        // The renderer is the main thread's: a picture from the frame thread is drawn on the main thread's next
        // turn, which this wakes.
        if (calls_.OnMainThread()) {
            Flush(index);
        } else {
            calls_.Wake();
        }
        return true;
    }

    bool LastPresented(int index, std::vector<uint32_t>& pixels, int& width, int& height) const override {
        std::lock_guard<std::mutex> lock(canvasMutex_);
        // Takes only canvasMutex_ and does not go through the main thread, so any thread may read
        // the picture.
        if (index < 0 || index >= kMaxWindows) return false;
        const Window& w = windows_[index];
        return PictureWithOverlays(w.canvas, w.canvasWidth, w.canvasHeight, w.overlays, open_[index] ? w.width : 0,
                                   w.height, pixels, width, height);
    }

    void SetOverlay(int index, int slot, const Overlay& overlay) override {
        // Window and slot ranges are checked here, so ChangeOverlay indexes without checking.
        if (index < 0 || index >= kMaxWindows || slot < 0 || slot >= kOverlaySlots) return;
        ChangeOverlay(index, slot, overlay);
    }
    void RemoveOverlay(int index, int slot) override {
        if (index < 0 || index >= kMaxWindows || slot < 0 || slot >= kOverlaySlots) return;
        ChangeOverlay(index, slot, std::nullopt);
    }

    bool ShowPreview(uint64_t foreignWindow, const std::vector<uint32_t>& pixels, int width, int height) override {
        return ShowPreviewInX11Window(foreignWindow, pixels, width, height);
    }

    void BeginFrame(uint64_t) override {}

    bool PollEvent(Event& event) override {
        if (calls_.OnMainThread()) {
            // Only the main thread pumps SDL. It first runs the calls other threads handed over,
            // then uploads pending pictures, turns SDL's events into engine events, samples
            // joysticks (which SDL updates while pumping) and reads the tray. Other threads only
            // take from the queue.
            calls_.RunPending();
            for (int i = 0; i < kMaxWindows; ++i) Flush(i);
            SDL_Event e;
            while (SDL_PollEvent(&e)) Translate(e);
            TakeJoystickStates();
            if (tray_) {
                std::vector<int> actions;
                tray_->Poll(actions);
                for (int action : actions) Push({EventType::TrayIcon, 0, action, 0, 0});
            }
        }
        std::lock_guard<std::mutex> lock(inputMutex_);
        if (events_.empty()) return false;
        // One event per call, in arrival order.
        event = events_.front();
        events_.pop_front();
        return true;
    }

    void PostEvent(const Event& event) override {
        std::lock_guard<std::mutex> lock(inputMutex_);
        // The event goes behind everything already queued, including translated SDL events.
        events_.push_back(event);
    }

    bool KeyIsDown(int virtualKey) const override {
        std::lock_guard<std::mutex> lock(inputMutex_);
        // Keyboard and mouse states and the pads' key states both count; codes outside 0 to 255
        // are never down.
        return virtualKey >= 0 && virtualKey < 256 && (keys_[virtualKey] || pads_.Down(virtualKey));
    }

    // From the desktop's cursor rather than the window's motion events, which stop at the window's edge: the
    // engine must see the cursor outside the client area too.
    bool MousePosition(int window, int& x, int& y) const override {
        if (!WindowExists(window)) return false;
        return calls_.Run([&] {
            const Window& w = windows_[window];
            if (!w.window) return false;
            int inWindowX = 0, inWindowY = 0;
            // The window-relative pointer comes from X11 when it can be read; otherwise it is the
            // global position less the window's position.
            if (!QueryX11Pointer(w.window, inWindowX, inWindowY)) {
                int globalX = 0, globalY = 0, windowX = 0, windowY = 0;
                SDL_GetGlobalMouseState(&globalX, &globalY);
                SDL_GetWindowPosition(w.window, &windowX, &windowY);
                inWindowX = globalX - windowX;
                inWindowY = globalY - windowY;
            }
            float logicalX = 0, logicalY = 0;
            SDL_RenderWindowToLogical(w.renderer, inWindowX, inWindowY, &logicalX, &logicalY);
            // floor, unlike truncation, keeps points left of or above the window negative: -0.5
            // gives -1, not 0.
            x = static_cast<int>(std::floor(logicalX));
            // The bar's rows are taken off, so y 0 is the client's top row.
            y = static_cast<int>(std::floor(logicalY)) - menus_.BarSpace(window);
            return true;
        });
    }

    void MouseScreenPosition(int& x, int& y) const override {
        // Screen coordinates, with no scaling or bar applied.
        calls_.Run([&] { SDL_GetGlobalMouseState(&x, &y); });
    }

    void ShowCursor(bool show) override {
        calls_.Run([&] { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); });
    }

    void SetCursorShape(CursorShape shape) override {
        calls_.Run([&] {
            // SDL has no pointing-up arrow and no help cursor: those two show the plain arrow.
            SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
            switch (shape) {
            case CursorShape::IBeam: id = SDL_SYSTEM_CURSOR_IBEAM; break;
            case CursorShape::Wait: id = SDL_SYSTEM_CURSOR_WAIT; break;
            case CursorShape::Cross: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
            case CursorShape::SizeNwSe: id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
            case CursorShape::SizeNeSw: id = SDL_SYSTEM_CURSOR_SIZENESW; break;
            case CursorShape::SizeWe: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
            case CursorShape::SizeNs: id = SDL_SYSTEM_CURSOR_SIZENS; break;
            case CursorShape::SizeAll: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
            case CursorShape::No: id = SDL_SYSTEM_CURSOR_NO; break;
            case CursorShape::Hand: id = SDL_SYSTEM_CURSOR_HAND; break;
            case CursorShape::AppStarting: id = SDL_SYSTEM_CURSOR_WAITARROW; break;
            default: break;
            }
            // The new cursor is created and set before the old one is freed, so SDL never holds a
            // freed cursor as current. If creation fails, the current cursor stays.
            SDL_Cursor* cursor = SDL_CreateSystemCursor(id);
            if (!cursor) return;
            SDL_SetCursor(cursor);
            if (cursor_) SDL_FreeCursor(cursor_);
            cursor_ = cursor;
        });
    }

    void WarpMouse(int window, int x, int y) override {
        if (window < 0 || window >= kMaxWindows) return;
        calls_.Run([&] {
            const Window& w = windows_[window];
            if (!w.window) return;
            int windowX = 0, windowY = 0;
            // Converts from client logical pixels to the window's own pixels, the space
            // SDL_WarpMouseInWindow expects.
            SDL_RenderLogicalToWindow(w.renderer, static_cast<float>(x), static_cast<float>(y), &windowX, &windowY);
            SDL_WarpMouseInWindow(w.window, windowX, windowY);
        });
    }

    bool WindowMinimised(int index) const override {
        // Kept current by Translate from SDL's window events.
        return index >= 0 && index < kMaxWindows && minimised_[index].load();
    }

    void DragWindowByCaption(int index, int x, int y) override {
        if (index < 0 || index >= kMaxWindows) return;
        calls_.Run([&] {
            const Window& w = windows_[index];
            if (!w.window) return;
            int windowX = 0, windowY = 0, positionX = 0, positionY = 0;
            // The client point, moved down by the bar, becomes window pixels and then screen
            // coordinates by adding the window's position; the move starts from that screen point.
            SDL_RenderLogicalToWindow(w.renderer, static_cast<float>(x), static_cast<float>(y + menus_.BarSpace(index)),
                                      &windowX, &windowY);
            SDL_GetWindowPosition(w.window, &positionX, &positionY);
            StartX11WindowMove(w.window, positionX + windowX, positionY + windowY);
        });
    }

    int OpenJoysticks(int limit) override {
        return calls_.Run([&] {
            if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return 0;
            // At most kMaxJoysticks, the caller's limit, and the number of devices the system
            // lists.
            const int count = std::min({SDL_NumJoysticks(), limit, kMaxJoysticks});
            int opened = 0;
            // Devices are taken in the order the system lists them, up to the first that cannot be opened.
            while (opened < count && OpenJoystick(joysticks_[opened], opened)) ++opened;
            // The count is published under inputMutex_ because ReadJoystick and the sampling read
            // it.
            std::lock_guard<std::mutex> lock(inputMutex_);
            openJoysticks_ = opened;
            return opened;
        });
    }

    void AllowScreenSaver(bool allowed) override {
        calls_.Run([&] { allowed ? SDL_EnableScreenSaver() : SDL_DisableScreenSaver(); });
    }

    void CloseJoysticks() override {
        calls_.Run([&] {
            {
                std::lock_guard<std::mutex> lock(inputMutex_);
                openJoysticks_ = 0;
            }
            for (Joystick& j : joysticks_) CloseJoystick(j);
            if (SDL_WasInit(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
                SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        });
    }

    bool ReadJoystick(int index, JoystickState& state) override {
        std::lock_guard<std::mutex> lock(inputMutex_);
        // A slot that was never opened reads as an all-zero state and counts as attached.
        if (index < 0 || index >= openJoysticks_) {
            state = {};
            return true;
        }
        state = joystickStates_[index];
        // An opened slot gives its last sampled state, and false with a zero state when its device
        // is unplugged.
        return joystickAttached_[index];
    }

    // A device that was unplugged comes back in its slot when a device with the same identity is attached.
    void AcquireJoysticks() override {
        calls_.Run([&] {
            int open = 0;
            {
                std::lock_guard<std::mutex> lock(inputMutex_);
                open = openJoysticks_;
            }
            for (int slot = 0; slot < open; ++slot) {
                Joystick& j = joysticks_[slot];
                // Slots whose device is still attached are left alone.
                if (j.joystick && SDL_JoystickGetAttached(j.joystick)) continue;
                for (int device = 0; device < SDL_NumJoysticks(); ++device) {
                    // A match needs the same GUID and a device that no slot holds, and the stale
                    // handle is closed before the slot reopens. If the reopen fails, the slot
                    // stays empty but keeps its GUID, so a later call tries again.
                    if (std::memcmp(SDL_JoystickGetDeviceGUID(device).data, j.guid.data, sizeof j.guid.data) != 0 ||
                        InUse(SDL_JoystickGetDeviceInstanceID(device)))
                        continue;
                    CloseJoystick(j);
                    OpenJoystick(j, device);
                    break;
                }
            }
        });
    }

    AudioDevice* Audio() override {
        std::lock_guard<std::mutex> lock(audioMutex_);
        // Opened on the first request only. A failed open is not retried, and the engine then runs
        // without sound.
        if (!audioTried_) {
            audioTried_ = true;
            audio_ = OpenSdlAudio();
        }
        return audio_.get();
    }
    void ReleaseAudio() override {
        std::lock_guard<std::mutex> lock(audioMutex_);
        // Marks audio as tried, so a later Audio call returns the closed device instead of opening
        // a new one.
        audioTried_ = true;
        if (audio_) CloseSdlAudio(*audio_);
    }
    void BeginTurns(uint32_t period) override {
        // Sets the period and re-arms AwaitTurn after an EndTurns.
        turnPeriod_ = period;
        turnsEnded_ = false;
    }
    void AwaitTurn() override {
        // Waits a whole period on each call, however long the turn took, and returns at once after
        // EndTurns. Both fields are atomic, so another thread may end the turns.
        if (!turnsEnded_) SDL_Delay(turnPeriod_);
    }
    void EndTurns() override { turnsEnded_ = true; }

    bool LaunchProgram(const std::string& program, const std::vector<std::string>& arguments) override {
        return StartProgram(program, arguments);
    }
    // xdg-open hands the path to the desktop's default program for it.
    bool OpenDocument(const std::string& path) override { return StartProgram("xdg-open", {path}); }
    std::string AssociatedProgram(const std::string& path) override { return DesktopAssociatedProgram(path); }

    int ShowMessageBox(int ownerWindow, std::string_view textUtf8, std::string_view captionUtf8,
                       MessageBoxButtons buttons, MessageBoxIcon icon, int defaultButton) override {
        std::vector<CustomButton> list;
        auto add = [&](int id, const char* label) { list.push_back({id, label, false, true}); };
        switch (buttons) {
        case MessageBoxButtons::Ok: add(kResultOk, "OK"); break;
        case MessageBoxButtons::OkCancel: add(kResultOk, "OK"); add(kResultCancel, "キャンセル"); break;
        case MessageBoxButtons::AbortRetryIgnore:
            add(kResultAbort, "中止(&A)"); add(kResultRetry, "再試行(&R)"); add(kResultIgnore, "無視(&I)"); break;
        case MessageBoxButtons::YesNoCancel:
            add(kResultYes, "はい(&Y)"); add(kResultNo, "いいえ(&N)"); add(kResultCancel, "キャンセル"); break;
        case MessageBoxButtons::YesNo: add(kResultYes, "はい(&Y)"); add(kResultNo, "いいえ(&N)"); break;
        case MessageBoxButtons::RetryCancel: add(kResultRetry, "再試行(&R)"); add(kResultCancel, "キャンセル"); break;
        }
        // defaultButton is a 1-based index into the listed buttons, and a value out of range falls
        // back to the first: YesNoCancel with 3 marks the kResultCancel button, and with 0 or 4 it
        // marks kResultYes.
        const bool known = defaultButton >= 1 && static_cast<size_t>(defaultButton) <= list.size();
        list[known ? static_cast<size_t>(defaultButton - 1) : 0].isDefault = true;
        // MessageBoxIcon values other than Error, Warning and None show the information icon.
        Uint32 flags = icon == MessageBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                       : icon == MessageBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                       : icon == MessageBoxIcon::None    ? 0
                                                         : SDL_MESSAGEBOX_INFORMATION;
        // In the desktop's order (Yes, No, Cancel from the left), whatever a backend would choose.
        flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
        int result = 0;
        {
            // The session's signals see the box as open only while it is on screen.
            OpenBox box(signals_);
            result = calls_.Run([&] { return Show(ownerWindow, textUtf8, captionUtf8, list, flags); });
        }
        // Without a cancel button, the answer is the last button's id: kResultOk for Ok, kResultNo
        // for YesNo, kResultIgnore for AbortRetryIgnore.
        if (result < 0) {
            // Dismissed without a button (the box's close): the cancelling answer.
            bool hasCancel = buttons == MessageBoxButtons::OkCancel || buttons == MessageBoxButtons::YesNoCancel ||
                             buttons == MessageBoxButtons::RetryCancel;
            result = hasCancel ? kResultCancel : list.back().id;
        }
        return result;
    }

    int ShowCustomMessageBox(int ownerWindow, std::string_view textUtf8, std::string_view captionUtf8,
                             const std::vector<CustomButton>& buttons) override {
        int result = 0;
        {
            OpenBox box(signals_);
            // Custom boxes always show the error icon, and Show leaves disabled buttons out of the
            // box.
            result = calls_.Run([&] { return Show(ownerWindow, textUtf8, captionUtf8, buttons, SDL_MESSAGEBOX_ERROR); });
        }
        // A box closed without a button answers with the last listed button's id, even when that
        // button was disabled; an empty list gives 0.
        if (result < 0) result = buttons.empty() ? 0 : buttons.back().id;
        return result;
    }

    // SDL serves the clipboard from the main thread's event handling, which owns the selection on X11.
    void SetClipboardText(std::string_view textUtf8) override {
        calls_.Run([&] { SDL_SetClipboardText(std::string(textUtf8).c_str()); });
    }

    std::optional<std::string> ClipboardText() override {
        // SDL tells no text and empty text apart no more than the desktop does: both are no text.
        return calls_.Run([&]() -> std::optional<std::string> {
            char* text = SDL_GetClipboardText();
            std::optional<std::string> copy;
            // SDL returns a copy that must be freed whatever it holds.
            if (text && *text) copy = text;
            SDL_free(text);
            return copy;
        });
    }

    bool ShowInputDialog(int ownerWindow, std::string_view captionUtf8, std::string_view messageUtf8,
                         std::string& textUtf8, int limitBytes, int codePage) override {
        // The box counts as open for the session's signals during the dialog's whole modal loop.
        OpenBox box(signals_);
        return calls_.Run(
            [&] { return menus_.InputDialog(ownerWindow, captionUtf8, messageUtf8, textUtf8, limitBytes, codePage); });
    }

    void SetMenuBar(int index, const std::vector<MenuEntry>& bar) override {
        calls_.Run([&] { menus_.SetMenuBar(index, bar); });
    }
    void ShowMenuBand(bool show) override {
        calls_.Run([&] { menus_.ShowBand(show); });
    }
    uint32_t TrackPopupMenu(const std::vector<MenuEntry>& menu, int x, int y) override {
        return calls_.Run([&] { return menus_.TrackPopup(menu, x, y); });
    }
    // Docked into the desktop's system tray when it runs one.
    bool SetTrayIcon(bool shown, std::string_view tipUtf8) override {
        return calls_.Run([&] {
            // Any old icon goes first. A failed Show leaves no icon and returns false.
            tray_.reset();
            if (!shown) return true;
            tray_ = std::make_unique<X11TrayIcon>();
            if (tray_->Show(std::string(tipUtf8))) return true;
            tray_.reset();
            return false;
        });
    }

private:
    // Per-window state: the SDL objects, the client size the engine asked for (bar excluded), and
    // the canvas that any thread presents into and the main thread uploads.
    struct Window {
        // The SDL objects and the client size are the main thread's alone.
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        // The canvas texture. textureWidth and textureHeight record the size it was made at, so a
        // change in canvas size makes Flush rebuild it.
        SDL_Texture* texture = nullptr;
        int textureWidth = 0;
        int textureHeight = 0;
        // Client size in logical pixels, without the bar. The player resizing the window does not
        // change it.
        int width = 0;
        int height = 0;
        bool resizable = false;
        bool framed = true;
        bool fullScreen = false;
        bool covering = false;  // full screen by covering the display (no window manager to ask)
        // Where a covering window stood before it took the display.
        int windowedX = 0, windowedY = 0;
        // Whether a maximise request reaches the engine as a Maximise event.
        bool maximiseBox = false;
        // The picture, under canvasMutex_: any thread presents, the main thread uploads.
        std::vector<uint32_t> canvas;  // top-down BGRA of the last presented picture
        int canvasWidth = 0;
        int canvasHeight = 0;
        Rect pending;  // part of the canvas not yet uploaded
        // Pictures shown over the canvas: the overlays under canvasMutex_, their textures the main thread's.
        WindowOverlays overlays;
        std::array<bool, kOverlaySlots> overlayChanged{};  // under canvasMutex_: not yet uploaded
        bool overlaysChanged = false;                      // under canvasMutex_
        std::array<SDL_Texture*, kOverlaySlots> overlayTextures{};
        // Sizes the overlay textures were made at, or 0 while a slot has none.
        std::array<int, kOverlaySlots> overlayTextureWidth{};
        std::array<int, kOverlaySlots> overlayTextureHeight{};
    };

    // Main thread only.
    struct Joystick {
        // When controller is set, joystick is the controller's own and is closed with it. guid
        // outlives closing, so AcquireJoysticks can find the device again.
        SDL_Joystick* joystick = nullptr;
        SDL_GameController* controller = nullptr;  // with --pad-keys, for a device in the standard layout
        SDL_JoystickGUID guid{};
    };

    bool OpenJoystick(Joystick& j, int device) {
        // The joystick of a controller belongs to the controller, so CloseJoystick closes only the
        // controller.
        if (padKeysOn_ && SDL_IsGameController(device)) {
            j.controller = SDL_GameControllerOpen(device);
            j.joystick = j.controller ? SDL_GameControllerGetJoystick(j.controller) : nullptr;
        } else {
            j.joystick = SDL_JoystickOpen(device);
        }
        // The GUID is written only on success, so a failed reopen keeps the old identity.
        if (j.joystick) j.guid = SDL_JoystickGetGUID(j.joystick);
        return j.joystick != nullptr;
    }

    // Also works on an empty slot, and leaves guid as it is.
    static void CloseJoystick(Joystick& j) {
        if (j.controller) {
            SDL_GameControllerClose(j.controller);
        } else if (j.joystick) {
            SDL_JoystickClose(j.joystick);
        }
        j.controller = nullptr;
        j.joystick = nullptr;
    }

    // Instance ids are unique per connection, so a device already held in any slot is skipped.
    bool InUse(SDL_JoystickID id) const {
        for (const Joystick& j : joysticks_)
            if (j.joystick && SDL_JoystickInstanceID(j.joystick) == id) return true;
        return false;
    }

    // SDL's axes run from −32768 to 32767; the engine reads −1000..1000.
    static int ScaleAxis(Sint16 value) {
        // Integer division truncates: 32767 gives kJoystickAxisRange, and with a range of 1000,
        // 16384 gives 500 and -32768 gives -1000.
        return std::clamp(static_cast<int>(value) * kJoystickAxisRange / 32767, -kJoystickAxisRange,
                          kJoystickAxisRange);
    }

    // Main thread, after SDL has taken the devices' events: the states the sampling reads, and the pad keys.
    void TakeJoystickStates() {
        int open = 0;
        {
            std::lock_guard<std::mutex> lock(inputMutex_);
            open = openJoysticks_;
        }
        if (open == 0) return;
        // States are gathered into local arrays without the lock and swapped in under it, so SDL
        // calls never run while inputMutex_ is held.
        std::array<JoystickState, kMaxJoysticks> states{};
        std::array<bool, kMaxJoysticks> attached{};
        std::array<uint32_t, kMaxJoysticks> pads{};
        for (int slot = 0; slot < open; ++slot) {
            const Joystick& j = joysticks_[slot];
            attached[slot] = j.joystick && SDL_JoystickGetAttached(j.joystick);
            // A detached slot reports zeros and is marked not attached.
            if (!attached[slot]) continue;
            JoystickState& s = states[slot];
            s.x = ScaleAxis(SDL_JoystickGetAxis(j.joystick, 0));
            s.y = ScaleAxis(SDL_JoystickGetAxis(j.joystick, 1));
            const int buttons = std::min(SDL_JoystickNumButtons(j.joystick), 32);
            // The first 32 buttons become bits: button 3 held adds the value 8.
            for (int b = 0; b < buttons; ++b)
                if (SDL_JoystickGetButton(j.joystick, b)) s.buttons |= 1u << b;
            // Controller buttons use SDL's standard layout numbering for the pad key states.
            if (j.controller)
                for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 32; ++b)
                    if (SDL_GameControllerGetButton(j.controller, static_cast<SDL_GameControllerButton>(b)))
                        pads[slot] |= 1u << b;
        }
        std::lock_guard<std::mutex> lock(inputMutex_);
        joystickStates_ = states;
        joystickAttached_ = attached;
        if (!padKeysOn_) return;
        // Only the opened slots' button bits are passed on. Each change that comes back becomes a
        // KeyDown or KeyUp event for window 0.
        for (const auto& change : pads_.Update(std::span(pads).first(static_cast<size_t>(open)))) {
            if (keys_[change.virtualKey]) continue;  // the keyboard holds it already
            events_.push_back({change.down ? EventType::KeyDown : EventType::KeyUp, 0, change.virtualKey, 0, 0});
        }
    }

    // A pause. The main thread stays at hand meanwhile: it runs handed-over calls and draws the pictures the
    // frame thread presents as they come.
    void Wait(uint32_t milliseconds) {
        if (!calls_.OnMainThread()) {
            // Off the main thread, a pause is a plain sleep.
            SDL_Delay(milliseconds);
            return;
        }
        calls_.Pause(milliseconds, [&] {
            for (int i = 0; i < kMaxWindows; ++i) Flush(i);
        });
    }

    DesktopInfo ReadDesktop() {
        SDL_DisplayMode mode;
        DesktopInfo info;
        // Reads display 0's desktop mode and falls back to 1024 x 768 when SDL cannot report one,
        // leaving bitsPerPixel at its default.
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            info.width = mode.w;
            info.height = mode.h;
            info.bitsPerPixel = 32;  // the engine always presents 32-bit pictures
        } else {
            info.width = 1024;
            info.height = 768;
        }
        return info;
    }

    bool CreateWindow(int index, const WindowSpec& request) {
        if (index < 0 || index >= kMaxWindows) return false;
        // Opening an index that already has a window replaces that window.
        DestroyWindow(index);
        Window& w = windows_[index];
        int factor = scale_ > 0 ? scale_ : 1;
        // Created hidden; ShowWindow makes it visible once the caller is ready.
        Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
        if (!request.framed) flags |= SDL_WINDOW_BORDERLESS;
        // A window with a sizing border scales its picture with it; the others keep their client size.
        if (request.resizable) flags |= SDL_WINDOW_RESIZABLE;
        if (request.toolWindow) flags |= SDL_WINDOW_SKIP_TASKBAR;
        if (request.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        const int x = request.centred ? SDL_WINDOWPOS_CENTERED : request.x;
        const int y = request.centred ? SDL_WINDOWPOS_CENTERED : request.y;
        const int bar = menus_.BarSpace(index);
        // The outer size includes the bar if one is already set for this index, at the integer
        // scale.
        w.window = SDL_CreateWindow(request.titleUtf8.c_str(), x, y, request.width * factor,
                                    (request.height + bar) * factor, flags);
        if (!w.window) return false;
        w.resizable = request.resizable;
        w.framed = request.framed;
        w.covering = false;
        w.fullScreen = false;
        w.maximiseBox = false;
        // A software renderer is tried when no accelerated one is available. Without any renderer,
        // the window is destroyed again and the call fails.
        w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
        if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
        if (!w.renderer) {
            SDL_DestroyWindow(w.window);
            w.window = nullptr;
            return false;
        }
        w.width = request.width;
        w.height = request.height;
        // The engine presents client-sized pictures: the client size is the renderer's logical size, so a
        // window the player resized scales the picture and reports the mouse in client coordinates.
        SDL_RenderSetLogicalSize(w.renderer, request.width, request.height + bar);
        // With a fixed scale, the picture grows only by whole multiples, leaving borders around it
        // in a larger window.
        if (scale_ > 0) SDL_RenderSetIntegerScale(w.renderer, SDL_TRUE);
        SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
        SDL_RenderClear(w.renderer);
        // fullScreen records whether the request succeeded; the window is still made when it
        // fails.
        if (request.fullScreen) w.fullScreen = SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
        {
            // A new window has shown nothing yet.
            std::lock_guard<std::mutex> lock(canvasMutex_);
            w.canvas.clear();
            w.canvasWidth = 0;
            w.canvasHeight = 0;
            w.pending = Rect{};
            w.overlays = {};
            w.overlayChanged = {};
            w.overlaysChanged = false;
        }
        // Set last, so other threads see the window only once it is complete.
        open_[index] = true;
        return true;
    }

    void ChangeOverlay(int index, int slot, std::optional<Overlay> overlay) {
        {
            std::lock_guard<std::mutex> lock(canvasMutex_);
            Window& w = windows_[index];
            // Stored and flagged under the lock, then uploaded at once on the main thread or on
            // its next turn, as Present does.
            w.overlays[slot] = std::move(overlay);
            w.overlayChanged[slot] = true;
            w.overlaysChanged = true;
        }
        if (calls_.OnMainThread()) {
            Flush(index);
        } else {
            calls_.Wake();
        }
    }

    // Main thread, under canvasMutex_: the overlay's picture into its texture, rows turned top-down.
    void UploadOverlay(Window& w, int slot) {
        const std::optional<Overlay>& overlay = w.overlays[slot];
        SDL_Texture*& texture = w.overlayTextures[slot];
        // A removed or malformed overlay, or one with fewer pixels than width times height, leaves
        // its texture as it was.
        if (!overlay || !overlay->pixels || overlay->width <= 0 || overlay->height <= 0 ||
            overlay->pixels->size() < static_cast<size_t>(overlay->width) * static_cast<size_t>(overlay->height))
            return;
        // A new size makes a new streaming texture. If that fails, the recorded size becomes 0, so
        // the next upload tries again.
        if (!texture || w.overlayTextureWidth[slot] != overlay->width || w.overlayTextureHeight[slot] != overlay->height) {
            if (texture) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        overlay->width, overlay->height);
            w.overlayTextureWidth[slot] = texture ? overlay->width : 0;
            w.overlayTextureHeight[slot] = texture ? overlay->height : 0;
            if (!texture) return;
            // Alpha is not blended, so the overlay covers its area completely.
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        }
        void* target = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &target, &pitch) != 0) return;
        const size_t rowBytes = static_cast<size_t>(overlay->width) * 4;
        // Rows are flipped as in Present and copied one at a time, since the texture's pitch can
        // be wider than a row.
        for (int y = 0; y < overlay->height; ++y) {
            const uint32_t* from =
                overlay->pixels->data() + static_cast<size_t>(overlay->height - 1 - y) * static_cast<size_t>(overlay->width);
            std::memcpy(static_cast<uint8_t*>(target) + static_cast<size_t>(y) * static_cast<size_t>(pitch), from, rowBytes);
        }
        SDL_UnlockTexture(texture);
    }

    // Main thread. The last picture stays for LastPresented.
    void DestroyWindow(int index) {
        if (index < 0 || index >= kMaxWindows) return;
        Window& w = windows_[index];
        // Cleared first, so other threads stop treating the window as open.
        open_[index] = false;
        // Textures belong to the renderer and are destroyed before it, and the renderer before its
        // window.
        for (SDL_Texture*& texture : w.overlayTextures) {
            if (texture) SDL_DestroyTexture(texture);
            texture = nullptr;
        }
        w.overlayTextureWidth = {};
        w.overlayTextureHeight = {};
        if (w.texture) SDL_DestroyTexture(w.texture);
        if (w.renderer) SDL_DestroyRenderer(w.renderer);
        if (w.window) SDL_DestroyWindow(w.window);
        w.texture = nullptr;
        w.renderer = nullptr;
        w.window = nullptr;
        w.textureWidth = 0;
        w.textureHeight = 0;
        w.width = 0;
        w.height = 0;
        // A window destroyed while minimised does not report itself as minimised later.
        minimised_[index] = false;
    }

    static void Unite(Rect& into, const Rect& r) {
        // An empty rectangle takes the new one; otherwise the result is the bounding box: {0, 0,
        // 10, 10} with {20, 5, 30, 8} gives {0, 0, 30, 10}.
        if (into.Empty()) {
            into = r;
            return;
        }
        into.left = std::min(into.left, r.left);
        into.top = std::min(into.top, r.top);
        into.right = std::max(into.right, r.right);
        into.bottom = std::max(into.bottom, r.bottom);
    }

    // Uploads only the changed rectangle, then redraws the window scaled.
    void Flush(int index) {
        Window& w = windows_[index];
        if (!w.window) return;
        std::lock_guard<std::mutex> lock(canvasMutex_);
        // Nothing to do unless pixels or overlays changed since the last call.
        if (w.pending.Empty() && !w.overlaysChanged) return;
        if (w.overlaysChanged) {
            for (int slot = 0; slot < kOverlaySlots; ++slot)
                if (w.overlayChanged[slot]) UploadOverlay(w, slot);
            w.overlayChanged = {};
            w.overlaysChanged = false;
        }
        // Changes to overlays alone redraw the window without uploading any canvas pixels.
        if (w.pending.Empty()) {
            Draw(index);
            return;
        }
        // A change in canvas size rebuilds the texture and marks the whole canvas for upload,
        // since a new texture holds nothing.
        if (!w.texture || w.textureWidth != w.canvasWidth || w.textureHeight != w.canvasHeight) {
            if (w.texture) SDL_DestroyTexture(w.texture);
            w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          w.canvasWidth, w.canvasHeight);
            if (!w.texture) return;
            // The alpha bytes of a composed picture are not transparency: the window shows the colours as they are.
            SDL_SetTextureBlendMode(w.texture, SDL_BLENDMODE_NONE);
            w.textureWidth = w.canvasWidth;
            w.textureHeight = w.canvasHeight;
            w.pending = Rect{0, 0, w.canvasWidth, w.canvasHeight};
        }
        SDL_Rect rect{w.pending.left, w.pending.top, w.pending.Width(), w.pending.Height()};
        // Only the dirty rectangle is uploaded, with the canvas row length as pitch: pending {10,
        // 20, 50, 60} on a 320-wide canvas starts at element 20 * 320 + 10 and sends 40 x 40
        // pixels.
        const uint32_t* first = w.canvas.data() + static_cast<size_t>(rect.y) * w.canvasWidth + rect.x;
        SDL_UpdateTexture(w.texture, &rect, first, w.canvasWidth * 4);
        w.pending = Rect{};
        Draw(index);
    }

    // Under canvasMutex_: the picture below the menu bar, then the menus drawn over it.
    void Draw(int index) {
        Window& w = windows_[index];
        // The target is cleared and everything is redrawn on each call, so nothing from an earlier
        // frame, menus included, survives.
        SDL_RenderClear(w.renderer);
        // Pixel for pixel into the client area (the logical size); only the window as a whole scales.
        const int bar = menus_.BarSpace(index);
        if (w.texture) {
            // The canvas is drawn unscaled below the bar; the renderer's logical size does the
            // window scaling.
            SDL_Rect whole{0, bar, w.canvasWidth, w.canvasHeight};
            SDL_RenderCopy(w.renderer, w.texture, nullptr, &whole);
        }
        // Overlays cover their areas of the client, as child windows do, never the menu bar.
        const SDL_Rect client{0, bar, w.width, w.height};
        for (int slot = 0; slot < kOverlaySlots; ++slot) {
            const std::optional<Overlay>& overlay = w.overlays[slot];
            if (!overlay || overlay->area.Empty()) continue;
            // The clip is set for each overlay and cleared afterwards, so the menus drawn later
            // are not clipped.
            SDL_RenderSetClipRect(w.renderer, &client);
            const SDL_Rect area{overlay->area.left, overlay->area.top + bar, overlay->area.Width(), overlay->area.Height()};
            if (overlay->pixels && w.overlayTextures[slot]) {
                SDL_RenderCopy(w.renderer, w.overlayTextures[slot], nullptr, &area);
            } else {
                // An overlay without pixels or without a texture fills its area with black.
                SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
                SDL_RenderFillRect(w.renderer, &area);
            }
            SDL_RenderSetClipRect(w.renderer, nullptr);
        }
        menus_.DrawOverlays(index);
        SDL_RenderPresent(w.renderer);
    }

    // ---- What the menus need (main thread) ----
    SDL_Window* WindowOf(int index) override {
        return index >= 0 && index < kMaxWindows ? windows_[index].window : nullptr;
    }
    SDL_Renderer* RendererOf(int index) override {
        return index >= 0 && index < kMaxWindows ? windows_[index].renderer : nullptr;
    }
    void ClientSize(int index, int& width, int& height) override {
        width = windows_[index].width;
        height = windows_[index].height;
    }
    void Render(int index) override {
        if (index < 0 || index >= kMaxWindows || !windows_[index].window) return;
        // Draw reads the canvas state, so it runs under canvasMutex_, as it does in Flush.
        std::lock_guard<std::mutex> lock(canvasMutex_);
        Draw(index);
    }
    // The menu bar sits above the client area: the window grows by its height, the client keeps its size.
    void Relayout(int index) override {
        Window& w = windows_[index];
        if (!w.window) return;
        const int bar = menus_.BarSpace(index);
        // The logical size always follows the bar, so the client keeps its pixel scale.
        SDL_RenderSetLogicalSize(w.renderer, w.width, w.height + bar);
        // A full-screen window (also one covering the display itself) keeps the display's size.
        if (!w.fullScreen && (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN) == 0) {
            const int factor = scale_ > 0 ? scale_ : 1;
            SDL_SetWindowSize(w.window, w.width * factor, (w.height + bar) * factor);
        }
    }
    // Events the menu loops pass back get the normal translation, so key and button releases still
    // update keys_.
    void Forward(const SDL_Event& event) override { Translate(event); }
    int IndexOf(Uint32 windowId) override { return WindowIndex(windowId); }
    // The menu id travels as the event's int value.
    void PostMenuCommand(int window, uint32_t id) override {
        Push({EventType::MenuCommand, window, static_cast<int>(id), 0, 0});
    }

    int WindowIndex(Uint32 windowId) const {
        // Linear search over the slots; -1 for a window that belongs to no slot.
        for (int i = 0; i < kMaxWindows; ++i)
            if (windows_[i].window && SDL_GetWindowID(windows_[i].window) == windowId) return i;
        return -1;
    }

    void Push(const Event& event) {
        std::lock_guard<std::mutex> lock(inputMutex_);
        events_.push_back(event);
    }

    void Translate(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT: Push({EventType::Quit, 0, 0, 0, 0}); break;
        case SDL_WINDOWEVENT: {
            int index = WindowIndex(e.window.windowID);
            if (index < 0) break;
            switch (e.window.event) {
            // Activate carries 1 when focus is gained and 0 when it is lost.
            case SDL_WINDOWEVENT_FOCUS_GAINED: Push({EventType::Activate, index, 1, 0, 0}); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: Push({EventType::Activate, index, 0, 0, 0}); break;
            case SDL_WINDOWEVENT_CLOSE: Push({EventType::Close, index, 0, 0, 0}); break;
            case SDL_WINDOWEVENT_MINIMIZED: minimised_[index] = true; break;
            case SDL_WINDOWEVENT_MAXIMIZED: {
                // Windows are never maximised: with a maximise box the script hears of the wish.
                minimised_[index] = false;
                Window& w = windows_[index];
                // A maximised window is put back at once unless it is full screen.
                if (!w.fullScreen) SDL_RestoreWindow(w.window);
                if (w.maximiseBox) Push({EventType::Maximise, index, 0, 0, 0});
                break;
            }
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN: minimised_[index] = false; break;
            case SDL_WINDOWEVENT_SIZE_CHANGED: {
                // A window without a sizing border is put back to its client size.
                Window& w = windows_[index];
                const int factor = scale_ > 0 ? scale_ : 1;
                const int outerHeight = (w.height + menus_.BarSpace(index)) * factor;
                // A fixed-size window that is not full screen is set back when its size differs; a
                // resizable window keeps the new size, and the logical size scales the picture
                // into it.
                if (!w.resizable && !w.fullScreen && !(SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN) &&
                    (e.window.data1 != w.width * factor || e.window.data2 != outerHeight))
                    SDL_SetWindowSize(w.window, w.width * factor, outerHeight);
                [[fallthrough]];
            }
            case SDL_WINDOWEVENT_EXPOSED: {
                {
                    std::lock_guard<std::mutex> lock(canvasMutex_);
                    Window& w = windows_[index];
                    // A new size or an exposure uploads the whole canvas again, because the
                    // window's contents may have been lost.
                    w.pending = Rect{0, 0, w.canvasWidth, w.canvasHeight};
                }
                Flush(index);
                break;
            }
            default: break;
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int vk = VirtualKeyFromScancode(e.key.keysym.scancode);
            // Scancodes without a virtual key are dropped.
            if (vk <= 0) break;
            bool down = e.type == SDL_KEYDOWN;
            const int window = WindowIndex(e.key.windowID);
            std::lock_guard<std::mutex> lock(inputMutex_);
            keys_[vk] = down;
            // Left and right variants also count as the plain key, as the desktop reports them.
            const int generic = GenericVirtualKey(vk);
            // A side-less key stays down while either side is held: releasing left shift with
            // right shift held leaves 0x10 down.
            if (generic != vk) keys_[generic] = down || OtherSideDown(vk);
            // The desktop names a key event by the side-less key; Alt, F10 and keys pressed with Alt are the
            // system menu's, which the window never sees.
            if (IsSystemKey(vk, (e.key.keysym.mod & KMOD_ALT) != 0)) break;
            // Key states were updated above even for system keys, so KeyIsDown sees Alt and F10
            // though they queue no event. The event names the key by its side-less code, with
            // window -1 when SDL's window is not one of ours.
            events_.push_back({down ? EventType::KeyDown : EventType::KeyUp, window, generic, 0, 0});
            break;
        }
        case SDL_MOUSEMOTION: {
            int index = WindowIndex(e.motion.windowID);
            if (index < 0) break;
            std::lock_guard<std::mutex> lock(inputMutex_);
            // Coordinates arrive in logical pixels because of the renderer's logical size, and the
            // bar's rows are taken off.
            events_.push_back({EventType::MouseMove, index, 0, e.motion.x, e.motion.y - menus_.BarSpace(index)});
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // The buttons' virtual keys: left 1, right 2, middle 4, the two extra buttons 5 and 6.
            const int vk = VirtualKeyFromMouseButton(e.button.button);
            if (!vk) break;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            const int window = WindowIndex(e.button.windowID);
            // A press on the menu bar is the menu's, not the window's.
            if (down && menus_.TakePress(window, e.button.x, e.button.y, e.button.button)) break;
            // A press on the bar was taken above, but a release there still reaches the window,
            // with a negative y.
            const int y = e.button.y - menus_.BarSpace(window);
            std::lock_guard<std::mutex> lock(inputMutex_);
            // Key states also record the extra buttons 5 and 6.
            keys_[vk] = down;
            // The window hears of the three main buttons only.
            if (vk <= 4)
                events_.push_back({down ? EventType::ButtonDown : EventType::ButtonUp, window, vk, e.button.x, y});
            break;
        }
        case SDL_DROPBEGIN:
            // A drop group collects names from begin to complete.
            dropping_.clear();
            dropOpen_ = true;
            break;
        case SDL_DROPFILE: {
            if (e.drop.file) {
                dropping_.emplace_back(e.drop.file);
                // SDL hands over the name in memory that the receiver must free.
                SDL_free(e.drop.file);
            }
            // Some desktops send no begin and end around a single file.
            if (!dropOpen_) FinishDrop(WindowIndex(e.drop.windowID));
            break;
        }
        case SDL_DROPTEXT:
            // Dropped text is not used, but its memory is freed.
            if (e.drop.file) SDL_free(e.drop.file);
            break;
        case SDL_DROPCOMPLETE: FinishDrop(WindowIndex(e.drop.windowID)); break;
        case SDL_MOUSEWHEEL: {
            // One notch is 120 units, and SDL's flipped direction is turned back: y -2 gives -240,
            // or 240 when flipped.
            int delta = e.wheel.y * 120;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
            if (delta) Push({EventType::Wheel, WindowIndex(e.wheel.windowID), delta, 0, 0});
            break;
        }
        default: break;
        }
    }

    void FinishDrop(int window) {
        dropOpen_ = false;
        // An empty group sends nothing. An unknown window counts as window 0, and the event's
        // count is the number of names, clamped to the int range.
        if (dropping_.empty()) return;
        std::lock_guard<std::mutex> lock(inputMutex_);
        const int count = static_cast<int>(std::min<size_t>(dropping_.size(), INT32_MAX));
        drops_.push_back(std::move(dropping_));
        dropping_.clear();
        events_.push_back({EventType::DropFiles, window < 0 ? 0 : window, count, 0, 0});
    }

    // Under inputMutex_.
    bool OtherSideDown(int vk) const {
        // Whether the other key of a left/right pair is held.
        switch (vk) {
        case 0xA0: return keys_[0xA1];
        case 0xA1: return keys_[0xA0];
        case 0xA2: return keys_[0xA3];
        case 0xA3: return keys_[0xA2];
        case 0xA4: return keys_[0xA5];
        case 0xA5: return keys_[0xA4];
        default: return false;
        }
    }

    int Show(int ownerWindow, std::string_view textUtf8, std::string_view captionUtf8,
             const std::vector<CustomButton>& buttons, Uint32 flags) {
        std::vector<SDL_MessageBoxButtonData> data;
        std::vector<std::string> labels;
        // Reserved so that push_back never reallocates, because each button keeps a pointer to its
        // label's characters.
        labels.reserve(buttons.size());
        for (const auto& b : buttons) {
            if (!b.enabled) continue;
            labels.push_back(b.labelUtf8);
            SDL_MessageBoxButtonData d{};
            d.buttonid = b.id;
            d.text = labels.back().c_str();
            if (b.isDefault) d.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            data.push_back(d);
        }
        std::string text(textUtf8), caption(captionUtf8);
        SDL_MessageBoxData box{};
        box.flags = flags;
        // An owner outside the window range, or one without a window, gives a box with no parent.
        box.window = ownerWindow >= 0 && ownerWindow < kMaxWindows ? windows_[ownerWindow].window : nullptr;
        box.title = caption.c_str();
        box.message = text.c_str();
        box.numbuttons = static_cast<int>(data.size());
        box.buttons = data.data();
        int chosen = -1;
        // -1 when SDL cannot show the box; SDL also reports -1 when the box is closed without a
        // button.
        if (SDL_ShowMessageBox(&box, &chosen) != 0) return -1;
        return chosen;
    }

    int scale_;
    std::array<Window, kMaxWindows> windows_;
    // Atomic so that WindowExists and WindowMinimised need no lock and no main-thread call.
    std::array<std::atomic<bool>, kMaxWindows> open_{};
    mutable std::mutex canvasMutex_;
    // Events and key states: the main thread fills them, any thread reads them.
    mutable std::mutex inputMutex_;
    std::deque<Event> events_;
    std::deque<std::vector<std::string>> drops_;
    // Indexed by virtual-key code: keys, mouse buttons and the side-less codes.
    std::array<bool, 256> keys_{};
    // A drop being received (main thread).
    std::vector<std::string> dropping_;
    // Set between SDL_DROPBEGIN and SDL_DROPCOMPLETE; a file outside such a pair finishes its own
    // one-name group.
    bool dropOpen_ = false;
    SDL_Cursor* cursor_ = nullptr;  // main thread
    std::array<std::atomic<bool>, kMaxWindows> minimised_{};
    // Joysticks: the devices are the main thread's; their last states and the pad keys are under inputMutex_.
    const bool padKeysOn_;
    std::array<Joystick, kMaxJoysticks> joysticks_{};
    // Slots 0 to openJoysticks_ - 1 are the opened ones; guarded by inputMutex_.
    int openJoysticks_ = 0;
    std::array<JoystickState, kMaxJoysticks> joystickStates_{};
    std::array<bool, kMaxJoysticks> joystickAttached_{};
    // Turns the controllers' button bits into virtual-key presses and releases.
    PadKeyState pads_;
    // Calls handed to the main thread; pictures the frame thread left to draw wake it.
    MainThreadCalls calls_;
    SessionSignals signals_;
    std::mutex audioMutex_;
    bool audioTried_ = false;
    std::unique_ptr<AudioDevice> audio_;
    // Milliseconds that AwaitTurn sleeps per turn.
    std::atomic<uint32_t> turnPeriod_{20};
    // Menus and the input dialog, drawn over the windows; main thread only.
    SdlMenus menus_;
    std::unique_ptr<X11TrayIcon> tray_;
    std::atomic<bool> turnsEnded_{false};
};

}  // namespace

std::unique_ptr<Platform> CreateSdlPlatform(int scale, bool padKeys, std::string& error) {
    auto platform = std::make_unique<SdlPlatform>(scale, padKeys);
    // A failed Start yields null and the error text. The half-started platform is destroyed, which
    // stops the signals and quits SDL.
    if (!platform->Start(error)) return nullptr;
    return platform;
}

}  // namespace kavrin::platform
