/*
 * Maps a system variable number and its element to one entry of the key-state table and to one of
 * its two counters, keyValue or pressCount. FindKeyVariable does the mapping. ReadKeyVariable and
 * WriteKeyVariable both call it first, so a number it refuses is neither read nor written. Number
 * 343 is mapped for writes, but a read of it always gives 0.
 */
#include "script/key_variables.h"

#include "core/engine.h"
#include "input/key_state.h"

namespace kavrin {

namespace {

constexpr int32_t kKeyByCode = 78;
constexpr int32_t kFirstKeyNumber = 81, kLastKeyNumber = 209;
constexpr int32_t kFirstStick = 210, kButton = 214;
constexpr int32_t kFirstPressNumber = 215, kLastPressNumber = 343;
constexpr int32_t kFirstStickPress = 344, kButtonPress = 348;
// This is also kLastPressNumber, so 343 passes FindKeyVariable and can be written, but
// ReadKeyVariable returns 0 for it before any look-up.
constexpr int32_t kUnreadPressNumber = 343;

// The key code behind key table entry `entry` of the title's command file.
int64_t TableKey(const Engine& engine, int32_t entry) { return engine.scripts.commandTable.keyTable[entry]; }

// The element holds a joystick and a button: joystick e / kJoystickButtons and button e %
// kJoystickButtons. With 32 buttons per joystick, element 70 is joystick 2, button 6. A negative
// element gives code −1.
int64_t ButtonKey(int64_t element) {
    return element < 0 ? -1 : JoystickButtonKey(element / kJoystickButtons, element % kJoystickButtons);
}

}  // namespace

bool FindKeyVariable(Engine& engine, int32_t number, int64_t element, KeyVariableTarget& out) {
    int64_t code = -1;
    bool press = false;
    if (number == kKeyByCode) {
        // An element of 0 or below is passed to Find as code −1.
        code = element >= 1 ? element : -1;
    } else if (number >= kFirstKeyNumber && number <= kLastKeyNumber) {
        // The key table index is number − 81, so number 90 reads entry 9.
        code = TableKey(engine, number - kFirstKeyNumber);
    } else if (number >= kFirstStick && number < kButton) {
        code = JoystickDirectionKey(element, number - kFirstStick);
    } else if (number == kButton) {
        code = ButtonKey(element);
    } else if (number >= kFirstPressNumber && number <= kLastPressNumber) {
        // The same key table as 81–209, offset by 215: number 215 uses entry 0, and number 343
        // uses entry 128.
        code = TableKey(engine, number - kFirstPressNumber);
        press = true;
    } else if (number >= kFirstStickPress && number < kButtonPress) {
        code = JoystickDirectionKey(element, number - kFirstStickPress);
        press = true;
    } else if (number == kButtonPress) {
        code = ButtonKey(element);
        press = true;
    } else {
        return false;
    }
    out.key = engine.input.keys.Find(code);
    out.pressCount = press;
    return true;
}

int64_t ReadKeyVariable(Engine& engine, int32_t number, int64_t element) {
    KeyVariableTarget target;
    // A recognised number whose element reaches no key also reads 0.
    if (number == kUnreadPressNumber || !FindKeyVariable(engine, number, element, target) || !target.key) return 0;
    return target.pressCount ? target.key->pressCount : target.key->keyValue;
}

bool WriteKeyVariable(Engine& engine, int32_t number, int64_t element, int64_t value) {
    KeyVariableTarget target;
    if (!FindKeyVariable(engine, number, element, target)) return false;
    // A recognised number with no key still returns true: the LET is treated as done, and nothing
    // is stored.
    if (!target.key) return true;
    if (target.pressCount) {
        target.key->pressCount = value;
    } else {
        // keyValue goes through WriteKeyValue, while pressCount above takes the value exactly as
        // given.
        WriteKeyValue(*target.key, value);
    }
    return true;
}

}  // namespace kavrin
