// The platform layer: the one narrow interface between the engine and the machine it runs on.
// Engine code talks to the desktop, clock, windows and input only through this header.
// Backends: sdl/ (a real desktop) and headless/ (deterministic, for tests and CI).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"

namespace kavrin::platform {

inline constexpr int kMaxWindows = 4;

struct LocalTime {
    int year = 0;
    int month = 0;      // 1..12
    int day = 0;        // 1..31
    int dayOfWeek = 0;  // 0 Sunday .. 6 Saturday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
};

struct DesktopInfo {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
};

// The machine's physical memory.
struct MemoryStatus {
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;  // what programs can still get without swapping
    int loadPercent = 0;          // share in use, 0..100
};

struct WindowSpec {
    int width = 0;          // client size in pixels
    int height = 0;
    std::string titleUtf8;
    bool framed = true;      // caption and normal frame; false gives a borderless window
    bool resizable = false;  // sizing border
    bool fullScreen = false;
    bool toolWindow = false;  // a small helper window the taskbar does not list
    bool topmost = false;     // stays above ordinary windows
    bool centred = true;      // centred on the desktop; else at (x, y)
    int x = 0;                // top-left corner of the outer window on the desktop
    int y = 0;
};

// Where SetWindowZOrder puts a window among the desktop's windows.
// NoTopmost only ends Topmost.
enum class ZOrder { Topmost, Top, Bottom, BehindMain, NoTopmost };

// The desktop's cursor shapes, numbered as scripts choose them.
enum class CursorShape {
    Arrow = 0, IBeam, Wait, Cross, UpArrow, SizeNwSe, SizeNeSw, SizeWe, SizeNs, SizeAll, No, Hand, AppStarting, Help
};

// How a switch between window and full screen went.
enum class FullScreenResult { Switched, NoDisplayMode, Failed };

// Message-box buttons and results use the desktop's classic numbering, which scripts see.
enum class MessageBoxButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class MessageBoxIcon { None, Error, Question, Warning, Information };
enum MessageBoxResult : int {
    kResultOk = 1,
    kResultCancel = 2,
    kResultAbort = 3,
    kResultRetry = 4,
    kResultIgnore = 5,
    kResultYes = 6,
    kResultNo = 7,
};

// One custom button of a message box (the error dialog uses these).
struct CustomButton {
    int id = 0;
    std::string labelUtf8;
    bool isDefault = false;
    bool enabled = true;
};

enum class EventType {
    Activate,     // value: 1 active, 0 inactive
    Close,        // the window's close box
    KeyDown,      // value: Windows virtual-key code
    KeyUp,
    MouseMove,    // x, y in client coordinates
    ButtonDown,   // value: 1 left, 2 right, 4 middle
    ButtonUp,
    Wheel,        // value: delta, 120 per notch, positive away from the user
    Quit,         // the user or the session asks the whole program to end
    RaiseRequest, // another start of this title asked us to come to the front
    Maximise,     // the window's maximise box was used (the window stays as it is)
    DropFiles,    // files were dropped on the window: value names; TakeDroppedFiles has them
    MenuCommand,  // value: identifier of the menu item chosen (0 when a pop-up menu was dismissed)
    TrayIcon,     // value: a TrayAction on the notification-area icon
};

enum TrayAction : int { kTrayLeftDown = 1, kTrayLeftDoubleClick = 2, kTrayRightUp = 3 };

// One item of a menu the engine hands to the desktop: a command, a separator (empty text) or a submenu.
struct MenuEntry {
    std::string textUtf8;
    uint32_t id = 0;
    bool grayed = false;
    bool checked = false;
    bool hasSubmenu = false;
    std::vector<MenuEntry> submenu;
};

// Height of a menu bar in client pixels, the same on every backend.
inline constexpr int kMenuBarHeight = 20;
// Where a menu bar goes when the main window is full screen: the band over the top of its picture.
inline constexpr int kMenuBand = -1;

struct Event {
    EventType type = EventType::Close;
    int window = 0;
    int value = 0;
    int x = 0;
    int y = 0;
};

// One joystick as the input sampling reads it: the stick's axes scaled to −1000..1000 (negative is left and up)
// and 32 buttons, bit b for button b.
struct JoystickState {
    int x = 0;
    int y = 0;
    uint32_t buttons = 0;
};
inline constexpr int kMaxJoysticks = 16;
inline constexpr int kJoystickAxisRange = 1000;

// A picture the desktop shows over a window's presented picture, the way a child window covers part of it:
// scaled to `area` (top-down client coordinates; pixel for pixel when the sizes match) and cut at the client
// area's edges. Pixels are bottom-up BGRA like Present's; without pixels the area shows black.
struct Overlay {
    Rect area;
    int width = 0;
    int height = 0;
    std::shared_ptr<const std::vector<uint32_t>> pixels;
};
// Overlays are drawn in slot order, the later over the earlier.
enum OverlaySlot : int { kSimpleVideoOverlay = 0, kVideoOverlay = 1, kFlashOverlay = 2, kOverlaySlots = 3 };

// Draws an overlay into a top-down picture of the given size, as every backend shows it.
void DrawOverlay(std::vector<uint32_t>& picture, int width, int height, const Overlay& overlay);
using WindowOverlays = std::array<std::optional<Overlay>, kOverlaySlots>;
// A window's picture as the player sees it: the last presented picture (top-down) with the overlays drawn over
// it. A window that was never presented but has an overlay (a video from the first frame on) is black below
// it at its client size. False when there is nothing to show.
bool PictureWithOverlays(const std::vector<uint32_t>& presented, int presentedWidth, int presentedHeight,
                         const WindowOverlays& overlays, int clientWidth, int clientHeight,
                         std::vector<uint32_t>& pixels, int& width, int& height);

// Something a headless run was asked to do at a frame that is not an input event.
struct ScriptedAction {
    enum class Kind { Screenshot, Quit } kind = Kind::Screenshot;
    std::string argument;
};

// The engine calls a backend from the main thread and, with a frame thread, from that thread as well; the
// sound thread calls only the clock, its turns, the audio buffers and, when it fails, ShowMessageBox; a video's
// decoding thread only the clock, the audio buffers and the overlays. Every call
// may come from any of them. Backends whose desktop objects belong to one
// thread (SDL's windows, renderers and boxes) do that work on the main thread, the one that created the
// backend: a call from another thread waits until the main thread takes it up in PollEvent, IdleWait or Sleep.
class Platform {
public:
    virtual ~Platform() = default;

    virtual bool IsHeadless() const = 0;

    // Clock: a millisecond counter that wraps at 2^32, and sleeping.
    virtual uint32_t Milliseconds() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // A short real pause of a thread that only pumps events while another thread runs the frames.
    // Unlike Sleep it never moves a virtual clock, so the frames alone decide what scripts see.
    virtual void IdleWait(uint32_t milliseconds) = 0;
    virtual LocalTime Now() = 0;

    virtual DesktopInfo Desktop() = 0;
    virtual MemoryStatus Memory() = 0;

    // Windows 0..3. Pixels are 32-bit blue, green, red, alpha, rows bottom-up without padding.
    virtual bool OpenWindow(int index, const WindowSpec& request) = 0;
    virtual void CloseWindow(int index) = 0;
    virtual bool WindowExists(int index) const = 0;
    virtual void SetWindowTitle(int index, std::string_view titleUtf8) = 0;
    virtual void SetWindowSize(int index, int width, int height) = 0;
    virtual void ShowWindow(int index, bool show) = 0;
    virtual void RaiseWindow(int index) = 0;
    // Desktop full screen and back; a window keeps its client size, shown scaled to the screen.
    virtual FullScreenResult SetFullScreen(int index, bool on) = 0;
    // Moves the outer window's top-left corner to (x, y) on the desktop.
    virtual void SetWindowPosition(int index, int x, int y) = 0;
    // The outer window's top-left corner on the desktop; false when the window does not exist.
    virtual bool WindowPosition(int index, int& x, int& y) const = 0;
    // Restacks the window without activating, moving or sizing it; only Topmost keeps it above later windows.
    virtual void SetWindowZOrder(int index, ZOrder order) = 0;
    // Whether the window offers a maximise box; using it sends a Maximise event instead of maximising.
    virtual void SetMaximiseBox(int index, bool on) = 0;
    // Minimises the window, or restores it from the taskbar.
    virtual void MinimiseWindow(int index, bool minimise) = 0;
    // Shapes the window: only the given rectangles (client pixels, top-down) of its client area remain;
    // an empty list leaves nothing of it. False when the desktop cannot shape windows.
    virtual bool SetWindowShape(int index, const std::vector<Rect>& rectangles) = 0;
    // The names of the oldest drop not yet taken (UTF-8 paths), in the order the desktop gave them.
    virtual std::vector<std::string> TakeDroppedFiles() = 0;
    // Shows rectangle `area` (top-down client coordinates) of a bottom-up picture of the given size. The engine
    // always hands over a picture of the window's client size; the window shows it pixel for pixel (scaled
    // only as a whole, with the window).
    virtual bool Present(int index, const uint32_t* pixels, int width, int height, const Rect& area) = 0;
    // The picture the window shows: the one last presented with the overlays over it, top-down rows of BGRA,
    // or empty. It outlives the window's close (the end-of-run screenshot is taken after the main window
    // closed) until the index opens again.
    virtual bool LastPresented(int index, std::vector<uint32_t>& pixels, int& width, int& height) const = 0;
    // Shows (or replaces) the overlay of a slot over the window's picture, whether or not the engine presents;
    // RemoveOverlay takes it away. The video's own thread calls these too.
    virtual void SetOverlay(int index, int slot, const Overlay& overlay) = 0;
    virtual void RemoveOverlay(int index, int slot) = 0;
    // A screen saver's preview: shows the picture (top-down rows of BGRA) 1:1 at the top left of a black child
    // of a window that another program owns (the desktop's handle of it, as its screen-saver settings pass
    // it), and returns once that window is gone. False when that window cannot be used.
    virtual bool ShowPreview(uint64_t foreignWindow, const std::vector<uint32_t>& pixels, int width, int height) = 0;

    // Called by the engine at the start of every frame (0-based); lets the headless backend replay its input.
    virtual void BeginFrame(uint64_t frame) = 0;
    // Next pending event, if any. Never blocks.
    virtual bool PollEvent(Event& event) = 0;
    // Queues an event behind those pending, as the desktop would send it (the end request posts window 0's
    // close this way, so that the thread that handles events closes the window).
    virtual void PostEvent(const Event& event) = 0;
    // Actions scripted for the frame just begun (headless only).
    virtual std::vector<ScriptedAction> TakeScriptedActions() { return {}; }

    // Keyboard state by virtual-key code (0..255), as kept from the events seen so far.
    virtual bool KeyIsDown(int virtualKey) const = 0;
    // Mouse position in client coordinates of a window; false when the window does not exist.
    virtual bool MousePosition(int window, int& x, int& y) const = 0;
    // Mouse position on the desktop.
    virtual void MouseScreenPosition(int& x, int& y) const = 0;
    virtual void ShowCursor(bool show) = 0;
    virtual void SetCursorShape(CursorShape shape) = 0;
    // Puts the cursor at client position (x, y) of a window.
    virtual void WarpMouse(int window, int x, int y) = 0;
    // Whether a window is minimised (iconified) now.
    virtual bool WindowMinimised(int index) const = 0;
    // Lets the desktop move a window as if the player had pressed the mouse at client position (x, y) of its
    // caption, the button still held.
    virtual void DragWindowByCaption(int index, int x, int y) = 0;

    // Joysticks: opens up to `limit` attached devices and returns how many are in use (0: none).
    virtual int OpenJoysticks(int limit) = 0;
    // Joystick `index`'s state now; false when its input was lost (unplugged), `state` then as it could be read.
    virtual bool ReadJoystick(int index, JoystickState& state) = 0;
    // Takes the joysticks whose input was lost again where they can be found.
    virtual void AcquireJoysticks() = 0;
    // Whether the desktop may start its screen saver and blank the display for want of input.
    virtual void AllowScreenSaver(bool allowed) = 0;
    // The end of the run: the joysticks go back to the system and read as none from then on.
    virtual void CloseJoysticks() = 0;

    // Modal boxes. Texts are UTF-8. Returns a MessageBoxResult. `defaultButton` (1..3) is the button that
    // Return chooses; a number the box has no button for means its first.
    virtual int ShowMessageBox(int ownerWindow, std::string_view textUtf8, std::string_view captionUtf8,
                               MessageBoxButtons buttons, MessageBoxIcon icon, int defaultButton = 1) = 0;
    // A box with buttons of our own; returns the id of the chosen button.
    virtual int ShowCustomMessageBox(int ownerWindow, std::string_view textUtf8, std::string_view captionUtf8,
                                     const std::vector<CustomButton>& buttons) = 0;
    // One line of text asked of the player in a modal box of our own drawing: the caption on top, the message
    // above the field, the field starting with `textUtf8`. The field takes at most `limitBytes` bytes of text in
    // code page `codePage` (0: no limit). OK is the only way out; the text entered is left in `textUtf8`.
    // False when the box could not be shown.
    virtual bool ShowInputDialog(int ownerWindow, std::string_view captionUtf8, std::string_view messageUtf8,
                                 std::string& textUtf8, int limitBytes, int codePage) = 0;

    // The desktop's clipboard, as UTF-8 text. ClipboardText gives nothing when the clipboard holds no text.
    virtual void SetClipboardText(std::string_view textUtf8) = 0;
    virtual std::optional<std::string> ClipboardText() = 0;
    // Menus. The menu bar of window `index` (kMenuBand: the full-screen band); an empty bar removes it. There
    // is one menu bar at a time: setting one takes it from wherever it was. A chosen item arrives as a
    // MenuCommand event.
    virtual void SetMenuBar(int index, const std::vector<MenuEntry>& bar) = 0;
    // Shows or hides the full-screen band over the top of window 0 (it shows only while it holds a bar).
    virtual void ShowMenuBand(bool show) = 0;
    // A modal pop-up menu at desktop position (x, y): the identifier of the chosen item, 0 when dismissed.
    virtual uint32_t TrackPopupMenu(const std::vector<MenuEntry>& menu, int x, int y) = 0;
    // The notification-area icon with its tip; false when the desktop offers no place for one.
    virtual bool SetTrayIcon(bool shown, std::string_view tipUtf8) = 0;

    // The audio device, opened on first use (on the main thread); null when there is none.
    virtual AudioDevice* Audio() = 0;
    // The end of the run: the device goes back to the system and is not opened again. The buffers it made stay
    // valid until they are freed, but are heard no more.
    virtual void ReleaseAudio() = 0;
    // The sound thread's turns of `period` ms. BeginTurns is called before the thread starts; AwaitTurn returns
    // when the next turn is due. Headless, a turn is due when the virtual clock reaches it: whoever moves the
    // clock waits until each due turn is over, so a run stays deterministic. After EndTurns (from either side)
    // AwaitTurn returns at once and the clock moves alone.
    virtual void BeginTurns(uint32_t period) = 0;
    virtual void AwaitTurn() = 0;
    virtual void EndTurns() = 0;

    // Programs and documents. Paths are disk paths; nothing passes through a shell.
    // Starts `program` with `arguments` and does not wait for it; false when it could not be started.
    virtual bool LaunchProgram(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Opens a document or folder with the desktop's opener; false when the opener could not be started.
    virtual bool OpenDocument(const std::string& path) = 0;
    // The program the desktop opens the file with; empty when there is none or it cannot be told.
    virtual std::string AssociatedProgram(const std::string& path) = 0;
};

struct PlatformOptions {
    bool headless = false;
    std::string inputFile;  // headless: scripted input
    int scale = 0;          // SDL: fixed integer scale, 0 = free
    // A game pad in the standard controller layout also presses keys (pad_keys.h), besides its joystick codes.
    bool padKeys = false;
    std::string recordAudioFile;  // headless: the mixed sound as a WAV file
};

// Creates the backend asked for. On failure (no display for SDL) returns null and fills `error`.
std::unique_ptr<Platform> CreatePlatform(const PlatformOptions& options, std::string& error);

// ---- Services that are the same for every backend ----

// Absolute path of the running program.
std::string ExecutablePath();
// Canonical absolute form of a folder, ending in '/'; empty when it does not exist.
std::string AbsoluteFolder(std::string_view path);
bool ChangeCurrentFolder(std::string_view path);
// Whether standard error goes to a terminal (tools show progress only there).
bool StandardErrorIsTerminal();

// Starts a program with arguments (no shell) and does not wait; the child is reaped when it ends.
// A program name without '/' is searched in PATH. Returns false when it could not be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments);
// Runs a program (no shell), waits for it and returns what it wrote to standard output (at most
// `limit` bytes); empty when it could not be run or did not end with status 0.
std::string CaptureProgramOutput(const std::string& program, const std::vector<std::string>& arguments,
                                 size_t limit = 65536);
// The desktop's default program for a file, from its MIME type and the desktop entry chosen for it
// (xdg-mime); the entry's program, or the entry's name when its file is not found; empty when unknown.
std::string DesktopAssociatedProgram(const std::string& path);

// Text conversion between a title's code page (932 or 936) and UTF-8. Unconvertible bytes become U+FFFD / '?'.
std::string ToUtf8(std::string_view bytes, int codePage);
std::string FromUtf8(std::string_view utf8, int codePage);
// The longest prefix of `utf8`, in whole characters, whose text in `codePage` takes at most `limitBytes` bytes.
std::string CutToCodePageBytes(std::string_view utf8, int codePage, size_t limitBytes);

// The machine's memory as the system reports it; all zero when it cannot be read.
MemoryStatus SystemMemory();

// Writes top-down BGRA pixels as an RGBA PNG file.
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);

// A named lock held by this process until released (a system-wide mutex of the desktop).
class NamedLock {
public:
    NamedLock() = default;
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    enum class Result { Acquired, AlreadyHeld, Failed };
    // wait: block until the lock is free instead of failing at once.
    Result Acquire(std::string_view name, bool wait);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The single-instance channel: the running instance listens, a second start sends a request to raise.
class InstanceChannel {
public:
    InstanceChannel() = default;
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;
    bool Listen(std::string_view name);
    // True when a second start asked us to come forward since the last call.
    bool PollRaiseRequest();
    void Close();
    // Sent by a second start. False when nobody listens.
    static bool SendRaiseRequest(std::string_view name);

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace kavrin::platform
