// The key-state table: one counter per key code (keyboard, mouse buttons, joysticks) that scripts read
// and may overwrite through system variables.
#pragma once

#include <array>
#include <cstdint>

namespace kavrin {

// Key codes 0..1023: 0 any keyboard key, 1..7 mouse codes, 8..226 keyboard keys by virtual-key code,
// from 256 on 36 codes per joystick (four stick directions, then 32 buttons).
inline constexpr int kKeyCodeCount = 1024;
inline constexpr int kJoystickCount = 16;
inline constexpr int kJoystickButtons = 32;
inline constexpr int kFirstJoystickCode = 256;
inline constexpr int kCodesPerJoystick = 4 + kJoystickButtons;

enum KeyMode : uint8_t { kKeyUp = 0, kKeyDown = 2 };

struct KeyState {
    uint8_t rawDown = 0;  // bit 0x80: down in this frame
    uint8_t keyMode = kKeyUp;
    // n > 0: held for n frames (1 = pressed this frame); −n: released n frames ago; 0: never pressed.
    int64_t keyValue = 0;
    int64_t pressCount = 0;  // presses seen so far
};

struct KeyStateTable {
    std::array<KeyState, kKeyCodeCount> keys{};

    // The entry of a key code, or null outside 0..1023.
    KeyState* Find(int64_t code) { return code >= 0 && code < kKeyCodeCount ? &keys[code] : nullptr; }
    const KeyState* Find(int64_t code) const {
        return code >= 0 && code < kKeyCodeCount ? &keys[code] : nullptr;
    }
};

// One frame of a key's state machine with its down bit for this frame. A key that stays up counts
// down without bound.
void UpdateKey(KeyState& key, bool down);

// A script's write of keyValue: while the key is held only a positive value is kept, while it is
// released only a negative one; any other value stores 0.
void WriteKeyValue(KeyState& key, int64_t value);

// Key code of joystick `joystick`'s stick direction (0 up, 1 down, 2 left, 3 right) or button, or −1
// when the joystick, direction or button does not exist.
int64_t JoystickDirectionKey(int64_t joystick, int64_t direction);
int64_t JoystickButtonKey(int64_t joystick, int64_t button);

}  // namespace kavrin
