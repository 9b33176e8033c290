// The key-state table: one key's state machine over frames, the key rule of script writes, and the key
// codes of joystick directions and buttons.
#include "input/key_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavrin {
namespace {

TEST(KeyStateTest, CountersFollowTheFrames) {
    struct Frame {
        bool down;
        int64_t keyValue;
        int64_t pressCount;
    };
    // Never pressed counts down from 0; held three frames, released two, pressed again.
    const std::vector<Frame> frames = {
        {false, -1, 0}, {true, 1, 1}, {true, 2, 1}, {true, 3, 1}, {false, -1, 1}, {false, -2, 1}, {true, 1, 2},
        {false, -1, 2},
    };
    KeyState key;
    for (size_t i = 0; i < frames.size(); ++i) {
        UpdateKey(key, frames[i].down);
        EXPECT_EQ(key.keyValue, frames[i].keyValue) << "frame " << i;
        EXPECT_EQ(key.pressCount, frames[i].pressCount) << "frame " << i;
        EXPECT_EQ(key.keyMode, frames[i].down ? kKeyDown : kKeyUp) << "frame " << i;
    }
    // The counters wrap instead of overflowing.
    key.keyValue = INT64_MIN;
    UpdateKey(key, false);
    EXPECT_EQ(key.keyValue, INT64_MAX);
    key.pressCount = INT64_MAX;
    UpdateKey(key, true);
    EXPECT_EQ(key.pressCount, INT64_MIN);
    key.keyValue = INT64_MAX;
    UpdateKey(key, true);
    EXPECT_EQ(key.keyValue, INT64_MIN);
}

TEST(KeyStateTest, ScriptWritesFollowTheKeyRule) {
    struct Case {
        uint8_t mode;
        int64_t value;
        int64_t stored;
    };
    const std::vector<Case> cases = {
        {kKeyDown, 5, 5},   {kKeyDown, 1, 1},    {kKeyDown, 0, 0},     {kKeyDown, -1, 0},
        {kKeyDown, INT64_MIN, 0}, {kKeyDown, INT64_MAX, INT64_MAX},
        {kKeyUp, -1, -1},   {kKeyUp, -7, -7},    {kKeyUp, 0, 0},       {kKeyUp, 5, 0},
        {kKeyUp, INT64_MAX, 0}, {kKeyUp, INT64_MIN, INT64_MIN},
    };
    for (const Case& c : cases) {
        KeyState key;
        key.keyMode = c.mode;
        key.keyValue = 3;
        key.pressCount = 4;
        WriteKeyValue(key, c.value);
        EXPECT_EQ(key.keyValue, c.stored) << int(c.mode) << " " << c.value;
        EXPECT_EQ(key.keyMode, c.mode);
        EXPECT_EQ(key.pressCount, 4);
    }
    // A written value counts on from where it was put.
    KeyState held;
    UpdateKey(held, true);
    WriteKeyValue(held, 10);
    UpdateKey(held, true);
    EXPECT_EQ(held.keyValue, 11);
    WriteKeyValue(held, -3);  // refused while held: 0, and the key stays held
    UpdateKey(held, true);
    EXPECT_EQ(held.keyValue, 1);
    EXPECT_EQ(held.pressCount, 1);
}

TEST(KeyStateTest, JoystickKeyCodes) {
    struct Case {
        int64_t joystick;
        int64_t index;
        int64_t direction;  // key code of the direction `index`
        int64_t button;     // key code of the button `index`
    };
    const std::vector<Case> cases = {
        {0, 0, 256, 260},   {0, 3, 259, 263},   {1, 0, 292, 296},  {15, 3, 799, 803}, {15, 31, -1, 831},
        {0, 4, -1, 264},    {16, 0, -1, -1},    {-1, 0, -1, -1},   {0, -1, -1, -1},   {0, 32, -1, -1},
        {INT64_MAX, 0, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoystickDirectionKey(c.joystick, c.index), c.direction) << c.joystick << " " << c.index;
        EXPECT_EQ(JoystickButtonKey(c.joystick, c.index), c.button) << c.joystick << " " << c.index;
    }
    KeyStateTable table;
    EXPECT_EQ(table.Find(-1), nullptr);
    EXPECT_EQ(table.Find(kKeyCodeCount), nullptr);
    EXPECT_EQ(table.Find(831), &table.keys[831]);
}

}  // namespace
}  // namespace kavrin
