#include "input/input.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/engine.h"
#include "window/drag_map.h"

namespace kavrin {

namespace {

constexpr uint8_t kDownBit = 0x80;

// The keyboard keys the sampling reads, by virtual-key code, in sampling order.
constexpr std::array<uint8_t, 117> kKeyboardCodes = [] {
    constexpr std::array<std::array<int, 2>, 13> ranges = {{
        {8, 9}, {13, 13}, {16, 19}, {27, 27}, {32, 40}, {44, 57}, {65, 90}, {96, 135}, {144, 145},
        {160, 165}, {186, 192}, {219, 222}, {226, 226},
    }};
    std::array<uint8_t, 117> codes{};
    size_t n = 0;
    for (const auto& r : ranges)
        for (int c = r[0]; c <= r[1]; ++c) codes[n++] = static_cast<uint8_t>(c);
    return codes;
}();
static_assert(kKeyboardCodes[116] == 226, "every keyboard code is listed");

// The mouse codes that a press outside the active window must not start: buttons, wheel, movement.
constexpr std::array<int, 6> kMaskedOutside = {1, 2, 4, 5, 6, 7};

// A stick counts as pushed beyond a tenth of its range.
constexpr int kStickThreshold = 100;

// With a frame thread the poll (main thread) writes the down bits while the sampling (frame thread) reads them.
// The sampling reads each bit once and works on its own copy, so a poll in between cannot split a frame's state.
bool IsDown(const KeyState& key) {
    return (std::atomic_ref<const uint8_t>(key.rawDown).load(std::memory_order_relaxed) & kDownBit) != 0;
}
void StoreDown(KeyState& key, bool down) {
    std::atomic_ref<uint8_t>(key.rawDown).store(down ? kDownBit : 0, std::memory_order_relaxed);
}

void SampleMouse(Engine& engine, int32_t wheel, bool moved) {
    KeyStateTable& table = engine.input.keys;
    std::array<bool, 8> down{};
    for (int code = 1; code <= 7; ++code) down[code] = IsDown(table.keys[code]);
    const int active = engine.input.activeWindow;
    if (active >= 0 && active < static_cast<int>(engine.windows.size())) {
        if (engine.windows[active].cursorOutside) {
            // A held button stays held; a press that starts outside the window is ignored.
            for (int code : kMaskedOutside)
                if (table.keys[code].keyValue <= 0) down[code] = false;
        } else {
            if (wheel > 0) down[5] = true;
            if (wheel < 0) down[6] = true;
            down[7] = moved;
        }
    }
    for (int code = 1; code <= 7; ++code) UpdateKey(table.keys[code], down[code]);
}

void SampleKeyboard(Engine& engine) {
    KeyStateTable& table = engine.input.keys;
    bool any = false;
    for (uint8_t code : kKeyboardCodes) {
        const bool down = IsDown(table.keys[code]);
        any = any || down;
        UpdateKey(table.keys[code], down);
    }
    UpdateKey(table.keys[0], any);
}

void SampleJoysticks(Engine& engine) {
    KeyStateTable& table = engine.input.keys;
    for (int j = 0; j < engine.input.joystickCount && j < kJoystickCount; ++j) {
        platform::JoystickState state;
        // A lost device is taken again; this frame uses what could be read.
        if (!engine.platform->ReadJoystick(j, state)) AcquireJoysticks(engine);
        std::array<bool, kCodesPerJoystick> down{};
        down[0] = state.y < -kStickThreshold;  // up
        down[1] = state.y > kStickThreshold;   // down
        down[2] = state.x < -kStickThreshold;  // left
        down[3] = state.x > kStickThreshold;   // right
        for (int b = 0; b < kJoystickButtons; ++b) down[4 + b] = (state.buttons >> b & 1u) != 0;
        KeyState* keys = &table.keys[kFirstJoystickCode + kCodesPerJoystick * j];
        for (int c = 0; c < kCodesPerJoystick; ++c) {
            StoreDown(keys[c], down[c]);
            UpdateKey(keys[c], down[c]);
        }
    }
}

// A show request stops the auto-hide timer; it reaches the desktop only when the cursor is hidden.
void RequestShow(Engine& engine) {
    engine.windows[0].hideArmed = 0;
    CursorState& cursor = engine.input.cursor;
    if (cursor.visible) return;
    cursor.visible = true;
    cursor.pendingRequest = kCursorShowRequest;
}

void RequestHide(Engine& engine) {
    CursorState& cursor = engine.input.cursor;
    if (!cursor.visible) return;
    cursor.visible = false;
    cursor.pendingRequest = kCursorHideRequest;
}

// The cursor goes while the keyboard is used and comes back with the mouse.
void AutoHideCursor(Engine& engine) {
    CursorState& cursor = engine.input.cursor;
    WindowRecord& main = engine.windows[0];
    const auto& keys = engine.input.keys.keys;
    const uint32_t now = engine.graphics.pacer.frameStartTime;
    if (!main.hideArmed && keys[0].keyValue > 0) {
        main.hideArmed = 1;
        main.armTime = now;
    }
    if (main.hideArmed && now - main.armTime >= cursor.idleDelay) RequestHide(engine);
    const bool moved = keys[7].keyValue > 0 && main.showCursorOnMove;
    const bool button =
        (keys[1].keyValue > 0 || keys[2].keyValue > 0 || keys[4].keyValue > 0) && main.showCursorOnButton;
    const bool wheel = (keys[5].keyValue > 0 || keys[6].keyValue > 0) && main.showCursorOnWheel;
    if (main.cursorOutside || engine.menus.bandShown || moved || button || wheel) RequestShow(engine);
}

void CarryOutCursorRequest(Engine& engine) {
    // Taken in one step: a modal box on the main thread may take it first.
    const uint8_t request = engine.input.cursor.pendingRequest.Exchange(0);
    if (request != 0) engine.platform->ShowCursor(request == kCursorShowRequest);
}

void CarryOutCaptionDrag(Engine& engine) {
    int window = 0, x = 0, y = 0;
    {
        std::lock_guard<std::mutex> lock(engine.input.captionDragMutex);
        window = engine.input.captionDragWindow;
        x = engine.input.captionDragX;
        y = engine.input.captionDragY;
        engine.input.captionDragWindow = 0;
    }
    if (window > 0) engine.platform->DragWindowByCaption(window - 1, x, y);
}

}  // namespace

void PollInput(Engine& engine) {
    InputState& input = engine.input;
    int active = -1;
    for (int i = 0; i < static_cast<int>(engine.windows.size()); ++i) {
        if (engine.windows[i].active) {
            active = i;
            break;
        }
    }
    input.activeWindow = active;
    if (active < 0) {
        // Without an active window nothing is down; the counters and the cursor positions stay as they are.
        for (KeyState& key : input.keys.keys) StoreDown(key, false);
        return;
    }
    for (int vk = 0; vk < 256; ++vk) StoreDown(input.keys.keys[vk], engine.platform->KeyIsDown(vk));
    for (int i = 0; i < 4; ++i) {
        WindowRecord& w = engine.windows[i];
        if (!w.created) continue;
        int x = 0, y = 0;
        if (engine.platform->MousePosition(i, x, y)) {
            w.mouseX = x;
            w.mouseY = y;
            w.cursorOutside = (x < 0 || y < 0 || x >= w.width || y >= w.height) ? 1 : 0;
        }
    }
}

void SampleInput(Engine& engine) {
    InputState& input = engine.input;
    // The frame's movement and wheel are taken whether or not the mouse is sampled.
    const int32_t wheel = engine.windowFlags.wheelDelta.Exchange(0);
    const bool moved = engine.windowFlags.mouseMoved.Exchange(0) != 0;
    if (input.mouseSampling) SampleMouse(engine, wheel, moved);
    if (input.keyboardSampling) SampleKeyboard(engine);
    if (input.joystickSampling && engine.config.joystickPresent) SampleJoysticks(engine);
    if (input.cursor.autoHide) AutoHideCursor(engine);
    CarryOutCursorRequest(engine);
    if (engine.platform->WindowMinimised(0)) engine.windows[0].active = 0;
    TestDragMapClick(engine);
    CarryOutCaptionDrag(engine);
}

void WaitForFramePoll(Engine& engine, uint64_t framesBegun) {
    InputState& input = engine.input;
    input.framesBegun.store(framesBegun, std::memory_order_release);
    std::unique_lock<std::mutex> lock(input.pollMutex);
    // The end of the run releases the wait: the main thread may have stopped polling.
    while (input.framesPolled < framesBegun && engine.run.running && !engine.run.quitRequested)
        input.pollDone.wait_for(lock, std::chrono::milliseconds(5));
}

void NotePolled(Engine& engine, uint64_t framesBegunBeforeDrain) {
    InputState& input = engine.input;
    {
        std::lock_guard<std::mutex> lock(input.pollMutex);
        if (framesBegunBeforeDrain <= input.framesPolled) return;
        input.framesPolled = framesBegunBeforeDrain;
    }
    input.pollDone.notify_all();
}

bool SetUpJoysticks(Engine& engine) {
    engine.input.joystickCount = engine.platform->OpenJoysticks(kJoystickCount);
    return engine.input.joystickCount > 0;
}

void AcquireJoysticks(Engine& engine) { engine.platform->AcquireJoysticks(); }

void SetMouseSampling(Engine& engine, uint8_t value) {
    InputState& input = engine.input;
    const uint8_t before = input.mouseSampling;
    input.mouseSampling = value;
    // Auto-hide goes off with the mouse: its show conditions read the mouse codes, which stand still meanwhile.
    if (before == 1 && value == 0) {
        RequestHide(engine);
        input.cursor.autoHide = false;
    } else if (before == 0 && value == 1) {
        RequestShow(engine);
        input.cursor.autoHide = true;
    }
}

void RequestCursorShow(Engine& engine) { RequestShow(engine); }
void RequestCursorHide(Engine& engine) { RequestHide(engine); }

void RequestCaptionDrag(Engine& engine, int window, int x, int y) {
    std::lock_guard<std::mutex> lock(engine.input.captionDragMutex);
    engine.input.captionDragWindow = window + 1;
    engine.input.captionDragX = x;
    engine.input.captionDragY = y;
}

}  // namespace kavrin
