// The headless backend: no display, no devices, a virtual clock and scripted input.
// Same title and same input give the same pictures and output, every run.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <condition_variable>
#include <mutex>

#include "platform/headless/headless_audio.h"
#include "platform/pad_keys.h"
#include "platform/platform.h"

namespace kavrin::platform {

struct ScriptedInput {
    struct Line {
        uint64_t frame = 0;
        std::string verb;
        std::vector<std::string> words;  // arguments after the verb
        std::string rest;                // everything after the verb, for "text"
        // The numeric words, as the parser checked them (key: VK; mouse: X, Y; wheel, answer, menu, popup: the
        // number; joy: J, N, VALUE), so that nothing reads the words a second time.
        std::array<int64_t, 3> numbers{};
        int lineNumber = 0;
    };
    std::vector<Line> lines;  // sorted by frame, file order kept within a frame
};

// Parses an input file's text. On a malformed line returns false with "line N: reason" in `error`.
bool ParseScriptedInput(std::string_view text, ScriptedInput& out, std::string& error);

class HeadlessPlatform final : public Platform {
public:
    static constexpr uint32_t kStartMilliseconds = 10000;

    // padKeys: a scripted joystick's pad buttons also press keys (--pad-keys).
    explicit HeadlessPlatform(ScriptedInput input, bool padKeys = false);

    bool IsHeadless() const override { return true; }
    // The timer wraps at 2^32 like any millisecond timer; the date keeps counting.
    uint32_t Milliseconds() override { return static_cast<uint32_t>(kStartMilliseconds + elapsed_.load()); }
    // Moves the virtual clock, playing the sound up to each point and letting each sound turn that falls due
    // run before it goes on.
    void Sleep(uint32_t milliseconds) override;
    void IdleWait(uint32_t milliseconds) override;
    LocalTime Now() override;
    DesktopInfo Desktop() override { return {1920, 1080, 32}; }
    static constexpr uint64_t kTotalMemory = 4ull << 30;
    MemoryStatus Memory() override;

    bool OpenWindow(int index, const WindowSpec& request) override;
    void CloseWindow(int index) override;
    bool WindowExists(int index) const override;
    void SetWindowTitle(int index, std::string_view titleUtf8) override;
    void SetWindowSize(int index, int width, int height) override;
    void ShowWindow(int index, bool show) override;
    void RaiseWindow(int index) override;
    FullScreenResult SetFullScreen(int index, bool on) override;
    void SetWindowPosition(int index, int x, int y) override;
    bool WindowPosition(int index, int& x, int& y) const override;
    void SetWindowZOrder(int index, ZOrder order) override;
    void SetMaximiseBox(int index, bool on) override;
    void MinimiseWindow(int index, bool minimise) override;
    bool SetWindowShape(int index, const std::vector<Rect>& rectangles) override;
    std::vector<std::string> TakeDroppedFiles() override;
    bool Present(int index, const uint32_t* pixels, int width, int height, const Rect& area) override;
    bool LastPresented(int index, std::vector<uint32_t>& pixels, int& width, int& height) const override;
    void SetOverlay(int index, int slot, const Overlay& overlay) override;
    void RemoveOverlay(int index, int slot) override;
    // There are no foreign windows here: the request is recorded (and written to standard error).
    bool ShowPreview(uint64_t foreignWindow, const std::vector<uint32_t>& pixels, int width, int height) override;

    void BeginFrame(uint64_t frame) override;
    bool PollEvent(Event& event) override;
    void PostEvent(const Event& event) override;
    std::vector<ScriptedAction> TakeScriptedActions() override;

    bool KeyIsDown(int virtualKey) const override;
    bool MousePosition(int window, int& x, int& y) const override;
    void MouseScreenPosition(int& x, int& y) const override;
    void ShowCursor(bool show) override { cursorShown_ = show; }
    void AllowScreenSaver(bool allowed) override { screenSaverAllowed_ = allowed; }
    void SetCursorShape(CursorShape shape) override;
    void WarpMouse(int window, int x, int y) override;
    // Only a script minimises a headless window.
    bool WindowMinimised(int index) const override;
    // Recorded (and written to standard error): there is no desktop to move windows on.
    void DragWindowByCaption(int index, int x, int y) override;

    // The joysticks of a headless run are those its input file names (`joy J ...`).
    int OpenJoysticks(int limit) override;
    bool ReadJoystick(int index, JoystickState& state) override;
    void AcquireJoysticks() override;
    void CloseJoysticks() override;

    // Without a scripted answer a box takes its default button.
    int ShowMessageBox(int ownerWindow, std::string_view textUtf8, std::string_view captionUtf8,
                       MessageBoxButtons buttons, MessageBoxIcon icon, int defaultButton = 1) override;
    int ShowCustomMessageBox(int ownerWindow, std::string_view textUtf8, std::string_view captionUtf8,
                             const std::vector<CustomButton>& buttons) override;
    bool ShowInputDialog(int ownerWindow, std::string_view captionUtf8, std::string_view messageUtf8,
                         std::string& textUtf8, int limitBytes, int codePage) override;

    // An in-memory clipboard; the input file's `clipboard` lines put text on it.
    void SetClipboardText(std::string_view textUtf8) override;
    std::optional<std::string> ClipboardText() override;
    // Menus are recorded; `menu ID` input lines choose from the bar, `popup ID` lines answer pop-up menus in
    // turn (an ID the menu does not offer, or no answer at all, dismisses it), `tray` lines click the icon.
    void SetMenuBar(int index, const std::vector<MenuEntry>& bar) override;
    void ShowMenuBand(bool show) override;
    uint32_t TrackPopupMenu(const std::vector<MenuEntry>& menu, int x, int y) override;
    bool SetTrayIcon(bool shown, std::string_view tipUtf8) override;

    AudioDevice* Audio() override { return &audio_; }
    // The recording, when there is one, is complete from here on.
    void ReleaseAudio() override { audio_.Finish(); }
    void BeginTurns(uint32_t period) override;
    void AwaitTurn() override;
    void EndTurns() override;
    // Keeps the mixed sound in a WAV file from now on (completed when the backend goes); false when it cannot
    // be written.
    bool RecordAudio(const std::string& path) { return audio_.Record(path); }

    // Programs and documents are recorded (and written to standard error), never started.
    bool LaunchProgram(const std::string& program, const std::vector<std::string>& arguments) override;
    bool OpenDocument(const std::string& path) override;
    std::string AssociatedProgram(const std::string&) override { return {}; }

    struct DesktopRequest {
        enum class Kind { Run, Open } kind = Kind::Run;
        std::string target;  // the program or the document
        std::vector<std::string> arguments;
    };

    struct PreviewRequest {
        uint64_t window = 0;
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;
    };

    // For tests.
    const std::vector<DesktopRequest>& DesktopRequests() const { return desktopRequests_; }
    const std::vector<PreviewRequest>& PreviewRequests() const { return previewRequests_; }
    const WindowSpec* Window(int index) const;
    bool WindowVisible(int index) const;
    int RaiseCount() const { return raiseCount_; }
    bool CursorShown() const { return cursorShown_; }
    // As the engine last asked; a desktop holds its screen saver off while a window is open until asked.
    bool ScreenSaverAllowed() const { return screenSaverAllowed_; }
    CursorShape CurrentCursorShape() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return cursorShape_;
    }
    // What a script made of a window on the desktop.
    struct Placement {
        int x = 0, y = 0;
        ZOrder zOrder = ZOrder::Top;
        bool maximiseBox = false;
        bool minimised = false;
        bool shaped = false;
        std::vector<Rect> shape;
    };
    Placement WindowPlacement(int index) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return index >= 0 && index < kMaxWindows ? windows_[index].placement : Placement{};
    }
    static constexpr int kNoMenuBar = -2;
    // The window holding the menu bar (kMenuBand in full screen, kNoMenuBar for none) and the bar.
    int MenuBarWindow() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return menuBarWindow_;
    }
    std::vector<MenuEntry> MenuBar() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return menuBar_;
    }
    bool MenuBandShown() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return menuBandShown_;
    }
    int PopupCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return popupCount_;
    }
    bool TrayShown() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return trayShown_;
    }
    std::string TrayTip() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return trayTip_;
    }
    struct CaptionDrag {
        int window, x, y;
    };
    std::vector<CaptionDrag> CaptionDrags() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return captionDrags_;
    }
    // A joystick whose input is lost until AcquireJoysticks takes it again.
    void LoseJoystick(int index) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= 0 && index < kMaxJoysticks) joystickLost_[index] = true;
    }
    int AcquireCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return acquireCount_;
    }
    void SetMouse(int x, int y) {
        std::lock_guard<std::mutex> lock(mutex_);
        mouseX_ = x;
        mouseY_ = y;
    }

private:
    struct WindowState {
        bool exists = false;
        bool visible = false;
        WindowSpec request;
        Placement placement;
        std::vector<uint32_t> canvas;  // top-down BGRA, width × height of the last presented picture
        int canvasWidth = 0;
        int canvasHeight = 0;
        WindowOverlays overlays;
    };

    bool Exists(int index) const;  // under mutex_
    void Apply(const ScriptedInput::Line& line);
    std::optional<int> TakeAnswer();
    void PressPadKeys();  // under mutex_

    std::atomic<uint64_t> elapsed_{0};
    // One thread moves the clock at a time; the sound is played under the same lock.
    std::mutex clockMutex_;
    HeadlessAudio audio_;
    // The sound thread's turns.
    std::mutex turnMutex_;
    std::condition_variable turnSignal_;
    bool turnsBegun_ = false;
    bool turnsEnded_ = false;
    bool turnWaiting_ = false;  // the sound thread waits for its next turn
    bool turnGranted_ = false;
    uint32_t turnPeriod_ = 0;
    uint64_t nextTurn_ = 0;  // elapsed milliseconds
    // Everything below: with a frame thread, the main thread handles events while the frame thread presents.
    mutable std::mutex mutex_;
    ScriptedInput input_;
    size_t nextLine_ = 0;
    std::deque<Event> events_;
    std::deque<int> answers_;
    std::deque<std::string> texts_;  // answers of the input dialog
    std::deque<std::vector<std::string>> drops_;
    CursorShape cursorShape_ = CursorShape::Arrow;
    std::optional<std::string> clipboard_;
    std::deque<uint32_t> popupAnswers_;
    int popupCount_ = 0;
    int menuBarWindow_ = kNoMenuBar;
    std::vector<MenuEntry> menuBar_;
    bool menuBandShown_ = false;
    bool trayShown_ = false;
    std::string trayTip_;
    std::vector<ScriptedAction> actions_;
    std::array<WindowState, kMaxWindows> windows_;
    std::array<bool, 256> keys_{};
    int mouseX_ = 0;
    int mouseY_ = 0;
    std::atomic<bool> cursorShown_ = true;
    std::atomic<bool> screenSaverAllowed_ = false;
    int raiseCount_ = 0;
    PadKeyState pads_;
    bool padKeysOn_ = false;
    std::array<JoystickState, kMaxJoysticks> joysticks_{};
    std::array<bool, kMaxJoysticks> joystickLost_{};
    int joystickCount_ = 0;
    int openJoysticks_ = 0;
    int acquireCount_ = 0;
    std::vector<CaptionDrag> captionDrags_;
    std::vector<DesktopRequest> desktopRequests_;
    std::vector<PreviewRequest> previewRequests_;
};

}  // namespace kavrin::platform
