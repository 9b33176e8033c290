/*
 * Advances each key's counter by one frame and maps joystick inputs to key codes. A held key
 * counts its frames upward and a released one counts downward, with pressCount bumped on each
 * press.
 */
#include "input/key_state.h"

namespace kavrin {

namespace {

// Counting is done in wrapping arithmetic, so that no count can overflow.
int64_t Step(int64_t v, int64_t by) { return static_cast<int64_t>(static_cast<uint64_t>(v) + static_cast<uint64_t>(by)); }

}  // namespace

void UpdateKey(KeyState& key, bool down) {
    if (key.keyMode == kKeyDown) {
        if (down) {
            key.keyValue = Step(key.keyValue, 1);
        } else {
            // Release restarts at −1 whatever the held count was.
            key.keyValue = -1;
            key.keyMode = kKeyUp;
        }
        return;
    }
    if (down) {
        // A key at −5 that goes down becomes 1.
        key.keyValue = 1;
        key.keyMode = kKeyDown;
        key.pressCount = Step(key.pressCount, 1);
    } else {
        key.keyValue = Step(key.keyValue, -1);
    }
}

void WriteKeyValue(KeyState& key, int64_t value) {
    const bool held = key.keyMode == kKeyDown;
    key.keyValue = (held ? value > 0 : value < 0) ? value : 0;
}

int64_t JoystickDirectionKey(int64_t joystick, int64_t direction) {
    if (joystick < 0 || joystick >= kJoystickCount || direction < 0 || direction > 3) return -1;
    // Joystick 1, direction 2 gives 256 + 36 + 2 = 294.
    return kFirstJoystickCode + kCodesPerJoystick * joystick + direction;
}

int64_t JoystickButtonKey(int64_t joystick, int64_t button) {
    if (joystick < 0 || joystick >= kJoystickCount || button < 0 || button >= kJoystickButtons) return -1;
    // Buttons follow the four directions: joystick 0, button 0 gives 260.
    return kFirstJoystickCode + kCodesPerJoystick * joystick + 4 + button;
}

}  // namespace kavrin
