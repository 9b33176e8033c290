#include "input/input.h"

#include <array>
#include <atomic>
#include <cstdint>

#include "core/engine.h"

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

// With a frame thread the poll (main loop) and the sampling (frame thread) share the down bits.
uint8_t LoadDown(KeyState& key) { return std::atomic_ref<uint8_t>(key.rawDown).load(std::memory_order_relaxed); }
void StoreDown(KeyState& key, uint8_t bits) {
    std::atomic_ref<uint8_t>(key.rawDown).store(bits, std::memory_order_relaxed);
}

void Update(KeyState& key) { UpdateKey(key, (LoadDown(key) & kDownBit) != 0); }

void SampleMouse(Engine& engine) {
    KeyStateTable& table = engine.input.keys;
    const int active = engine.input.activeWindow;
    if (active >= 0 && active < static_cast<int>(engine.windows.size())) {
        if (engine.windows[active].cursorOutside) {
            // A held button stays held; a press that starts outside the window is ignored.
            for (int code : kMaskedOutside)
                if (table.keys[code].keyValue <= 0) StoreDown(table.keys[code], LoadDown(table.keys[code]) & 0x7F);
        } else {
            const int32_t wheel = engine.windowFlags.wheelDelta;
            if (wheel > 0) StoreDown(table.keys[5], kDownBit);
            if (wheel < 0) StoreDown(table.keys[6], kDownBit);
            StoreDown(table.keys[7], engine.windowFlags.mouseMoved ? kDownBit : 0);
        }
    }
    for (int code = 1; code <= 7; ++code) Update(table.keys[code]);
}

void SampleKeyboard(Engine& engine) {
    KeyStateTable& table = engine.input.keys;
    bool any = false;
    for (uint8_t code : kKeyboardCodes) {
        any = any || (LoadDown(table.keys[code]) & kDownBit);
        Update(table.keys[code]);
    }
    UpdateKey(table.keys[0], any);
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
        // Without an active window nothing is down; the counters stay as they are.
        for (KeyState& key : input.keys.keys) StoreDown(key, 0);
        return;
    }
    for (int vk = 0; vk < 256; ++vk) StoreDown(input.keys.keys[vk], engine.platform->KeyIsDown(vk) ? kDownBit : 0);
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
    if (engine.input.mouseSampling) SampleMouse(engine);
    engine.windowFlags.mouseMoved = 0;
    engine.windowFlags.wheelDelta = 0;
    if (engine.input.keyboardSampling) SampleKeyboard(engine);
}

}  // namespace kavrin
