#include "input/input.h"

#include <array>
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

void Update(KeyState& key) { UpdateKey(key, (key.rawDown & kDownBit) != 0); }

void SampleMouse(Engine& engine) {
    KeyStateTable& table = engine.input.keys;
    const int active = engine.input.activeWindow;
    if (active >= 0 && active < static_cast<int>(engine.windows.size())) {
        if (engine.windows[active].cursorOutside) {
            // A held button stays held; a press that starts outside the window is ignored.
            for (int code : kMaskedOutside)
                if (table.keys[code].keyValue <= 0) table.keys[code].rawDown &= static_cast<uint8_t>(~kDownBit);
        } else {
            const int32_t wheel = engine.windowFlags.wheelDelta;
            if (wheel > 0) table.keys[5].rawDown = kDownBit;
            if (wheel < 0) table.keys[6].rawDown = kDownBit;
            table.keys[7].rawDown = engine.windowFlags.mouseMoved ? kDownBit : 0;
        }
    }
    for (int code = 1; code <= 7; ++code) Update(table.keys[code]);
}

void SampleKeyboard(Engine& engine) {
    KeyStateTable& table = engine.input.keys;
    bool any = false;
    for (uint8_t code : kKeyboardCodes) {
        any = any || (table.keys[code].rawDown & kDownBit);
        Update(table.keys[code]);
    }
    UpdateKey(table.keys[0], any);
}

}  // namespace

void PollInput(Engine& engine) {
    InputState& input = engine.input;
    input.activeWindow = -1;
    for (int i = 0; i < static_cast<int>(engine.windows.size()); ++i) {
        if (engine.windows[i].active) {
            input.activeWindow = i;
            break;
        }
    }
    if (input.activeWindow < 0) {
        // Without an active window nothing is down; the counters stay as they are.
        for (KeyState& key : input.keys.keys) key.rawDown = 0;
        return;
    }
    for (int vk = 0; vk < 256; ++vk) input.keys.keys[vk].rawDown = engine.platform->KeyIsDown(vk) ? kDownBit : 0;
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
