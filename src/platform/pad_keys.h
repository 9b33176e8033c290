// --pad-keys: a game pad in the standard controller layout also presses the keys a title is played with, so a
// player without a keyboard can read a story. Both backends use this one table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kavrin::platform {

// Buttons of the standard controller layout, numbered as SDL numbers its game-controller buttons (a scripted
// headless joystick uses the same numbers for its buttons).
enum PadButton : int {
    kPadA = 0,
    kPadB = 1,
    kPadX = 2,
    kPadY = 3,
    kPadBack = 4,
    kPadGuide = 5,
    kPadStart = 6,
    kPadUp = 11,
    kPadDown = 12,
    kPadLeft = 13,
    kPadRight = 14,
};

struct PadKey {
    int button;
    int virtualKey;
};

// A → Return, B and Start → Escape, X → Control (as the left Control key), the D-pad → the arrow keys.
inline constexpr std::array<PadKey, 9> kPadKeys = {{
    {kPadA, 0x0D},
    {kPadB, 0x1B},
    {kPadStart, 0x1B},
    {kPadX, 0x11},
    {kPadX, 0xA2},
    {kPadUp, 0x26},
    {kPadDown, 0x28},
    {kPadLeft, 0x25},
    {kPadRight, 0x27},
}};

// The keys the pads hold down.
class PadKeyState {
public:
    struct Change {
        int virtualKey;
        bool down;
    };
    // Takes the pads' buttons (bit b = button b of one pad) and returns the keys that went down or up.
    std::vector<Change> Update(std::span<const uint32_t> padButtons);
    bool Down(int virtualKey) const { return virtualKey >= 0 && virtualKey < 256 && down_[virtualKey]; }

private:
    std::array<bool, 256> down_{};
};

}  // namespace kavrin::platform
