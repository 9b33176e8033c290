// Sampling keyboard and mouse into the key-state table, frame by frame, from scripted headless input.
#include "input/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <vector>

#include "support/test_engine.h"
#include "window/window_record.h"

namespace kavrin {
namespace {

class SampleInputTest : public ::testing::Test {
protected:
    // A 100 x 80 main window, active, with the scripted input `text`.
    void Start(const std::string& text) {
        engine = test::MakeHeadlessEngine(text);
        engine->windows[0].width = 100;
        engine->windows[0].height = 80;
        ASSERT_TRUE(CreateEngineWindow(*engine, 0));
    }
    // Runs frames 0..frames−1 (input, events, poll, sampling), frame f starting at f × 100 ms; the keyValue of
    // each code after each frame.
    std::map<int, std::vector<int64_t>> Run(int frames, std::initializer_list<int> codes) {
        std::map<int, std::vector<int64_t>> values;
        for (int f = 0; f < frames; ++f) {
            Frame(f);
            for (int code : codes) values[code].push_back(engine->input.keys.keys[code].keyValue);
        }
        return values;
    }
    void Frame(int f) {
        engine->graphics.pacer.frameStartTime = static_cast<uint32_t>(f) * 100;
        engine->platform->BeginFrame(static_cast<uint64_t>(f));
        DrainWindowEvents(*engine);
        PollInput(*engine);
        SampleInput(*engine);
    }
    using Values = std::vector<int64_t>;

    std::unique_ptr<Engine> engine;
};

TEST_F(SampleInputTest, KeyboardKeysAndAnyKey) {
    Start("1 key 65 down\n4 key 65 up\n5 key 13 down\n6 key 13 up\n");
    auto v = Run(8, {0, 65, 13, 64});
    EXPECT_EQ(v[65], (Values{-1, 1, 2, 3, -1, -2, -3, -4}));
    EXPECT_EQ(v[13], (Values{-1, -2, -3, -4, -5, 1, -1, -2}));
    EXPECT_EQ(v[0], (Values{-1, 1, 2, 3, -1, 1, -1, -2}));
    EXPECT_EQ(v[64], (Values{0, 0, 0, 0, 0, 0, 0, 0}));  // not a sampled key
    EXPECT_EQ(engine->input.keys.keys[65].pressCount, 1);
    EXPECT_EQ(engine->input.keys.keys[0].pressCount, 2);
}

TEST_F(SampleInputTest, OnlyTheListedKeyboardKeysAreSampledAndMakeCodeZero) {
    // The 117 keyboard keys, by virtual-key code; codes 1–7 are the mouse's and sampled apart.
    std::vector<bool> listed(256, false);
    for (auto [first, last] : std::vector<std::pair<int, int>>{{8, 9}, {13, 13}, {16, 19}, {27, 27}, {32, 40},
                                                               {44, 57}, {65, 90}, {96, 135}, {144, 145},
                                                               {160, 165}, {186, 192}, {219, 222}, {226, 226}})
        for (int vk = first; vk <= last; ++vk) listed[vk] = true;
    ASSERT_EQ(std::count(listed.begin(), listed.end(), true), 117);
    for (int vk = 8; vk < 256; ++vk) {
        Start("1 key " + std::to_string(vk) + " down\n");
        auto v = Run(2, {vk, 0});
        EXPECT_EQ(v[vk], listed[vk] ? (Values{-1, 1}) : (Values{0, 0})) << vk;
        EXPECT_EQ(v[0], listed[vk] ? (Values{-1, 1}) : (Values{-1, -2})) << vk;
    }
}

TEST_F(SampleInputTest, MouseButtonsAgainstTheWindow) {
    // A press outside is ignored until the cursor comes in; a press inside stays held outside.
    Start("0 mouse 200 10\n1 button left down\n3 mouse 10 10\n4 button left up\n"
          "5 button right down\n6 mouse 200 10\n8 button right up\n");
    auto v = Run(10, {1, 2, 7});
    EXPECT_EQ(v[1], (Values{-1, -2, -3, 1, -1, -2, -3, -4, -5, -6}));
    EXPECT_EQ(v[2], (Values{-1, -2, -3, -4, -5, 1, 2, 3, -1, -2}));
    // Movement counts only inside: the moves of frames 0 and 6 end outside.
    EXPECT_EQ(v[7], (Values{-1, -2, -3, 1, -1, -2, -3, -4, -5, -6}));
}

TEST_F(SampleInputTest, ExtraButtonsAreMaskedOutsideAndVirtualKeyThreeIsNot) {
    // Virtual key 5 is the first extra button; 3 is sampled with the mouse codes but never masked.
    Start("0 mouse 200 10\n1 key 3 down\n1 key 5 down\n2 mouse 10 10\n3 key 5 up\n4 key 5 down\n");
    auto v = Run(5, {3, 5});
    EXPECT_EQ(v[3], (Values{-1, 1, 2, 3, 4}));
    EXPECT_EQ(v[5], (Values{-1, -2, 1, -1, 1}));
}

TEST_F(SampleInputTest, WheelStepsLastOneFrame) {
    Start("0 mouse 10 10\n2 wheel 120\n4 wheel -240\n");
    auto v = Run(6, {5, 6});
    EXPECT_EQ(v[5], (Values{-1, -2, 1, -1, -2, -3}));
    EXPECT_EQ(v[6], (Values{-1, -2, -3, -4, 1, -1}));
}

TEST_F(SampleInputTest, NoActiveWindowReleasesEveryKey) {
    Start("1 key 65 down\n1 button left down\n3 activate 0\n5 activate 1\n");
    auto v = Run(6, {65, 1});
    EXPECT_EQ(v[65], (Values{-1, 1, 2, -1, -2, 1}));
    EXPECT_EQ(v[1], (Values{-1, 1, 2, -1, -2, 1}));
    EXPECT_EQ(engine->input.activeWindow, 0);
}

TEST_F(SampleInputTest, SwitchedOffSamplingLeavesTheCounters) {
    Start("1 key 65 down\n1 button left down\n");
    engine->input.keyboardSampling = 0;
    engine->input.mouseSampling = 0;
    auto v = Run(3, {65, 1, 0});
    EXPECT_EQ(v[65], (Values{0, 0, 0}));
    EXPECT_EQ(v[1], (Values{0, 0, 0}));
    EXPECT_EQ(v[0], (Values{0, 0, 0}));
}

TEST_F(SampleInputTest, JoystickSticksAndButtons) {
    // The stick counts beyond a tenth of its range; the codes of joystick 1 start at 256 + 36.
    Start("0 joy 1 axis 1 -101\n1 joy 1 axis 1 -100\n2 joy 1 axis 1 1000\n3 joy 1 axis 0 101\n"
          "3 joy 1 axis 1 100\n4 joy 1 axis 0 -1000\n5 joy 1 button 0 1\n5 joy 1 button 31 1\n6 joy 1 button 0 0\n");
    ASSERT_TRUE(SetUpJoysticks(*engine));
    engine->config.joystickPresent = true;
    EXPECT_EQ(engine->input.joystickCount, 2);  // joysticks 0 and 1: up to the highest one named
    engine->input.joystickSampling = 1;
    auto v = Run(7, {292, 293, 294, 295, 296, 327, 256});
    EXPECT_EQ(v[292], (Values{1, -1, -2, -3, -4, -5, -6}));  // up
    EXPECT_EQ(v[293], (Values{-1, -2, 1, -1, -2, -3, -4}));  // down
    EXPECT_EQ(v[294], (Values{-1, -2, -3, -4, 1, 2, 3}));    // left
    EXPECT_EQ(v[295], (Values{-1, -2, -3, 1, -1, -2, -3}));  // right
    EXPECT_EQ(v[296], (Values{-1, -2, -3, -4, -5, 1, -1}));  // button 0
    EXPECT_EQ(v[327], (Values{-1, -2, -3, -4, -5, 1, 2}));   // button 31
    EXPECT_EQ(v[256], (Values{-1, -2, -3, -4, -5, -6, -7}));  // joystick 0 is there and idle
}

TEST_F(SampleInputTest, JoysticksWaitForTheirSwitchAndALostOneIsTakenAgain) {
    Start("0 joy 0 button 2 1\n");
    ASSERT_TRUE(SetUpJoysticks(*engine));
    engine->config.joystickPresent = true;
    Frame(0);
    EXPECT_EQ(engine->input.keys.keys[262].keyValue, 0);  // joysticks are off by default
    engine->input.joystickSampling = 1;
    test::Headless(*engine).LoseJoystick(0);
    Frame(1);
    EXPECT_EQ(test::Headless(*engine).AcquireCount(), 1);
    EXPECT_EQ(engine->input.keys.keys[262].keyValue, 1);  // the frame's reading counts all the same
    Frame(2);
    EXPECT_EQ(test::Headless(*engine).AcquireCount(), 1);
    EXPECT_EQ(engine->input.keys.keys[262].keyValue, 2);
}

TEST_F(SampleInputTest, CursorHidesWhileTheKeyboardIsUsedAndComesBackWithTheMouse) {
    struct Case {
        const char* input;
        uint8_t showOnMove;
        std::vector<bool> shown;  // after frames 0..9 (frame f starts at f × 100 ms), delay 300 ms
    };
    const std::vector<Case> cases = {
        // The timer starts with the key (frame 1) and hides at 300 ms; the key's release changes nothing.
        {"0 mouse 10 10\n1 key 65 down\n2 key 65 up\n", 1, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
        // Movement shows it again and stops the timer; the next key use starts it anew.
        {"0 mouse 10 10\n1 key 65 down\n6 mouse 11 10\n7 key 66 down\n", 1, {1, 1, 1, 1, 0, 0, 1, 1, 1, 1}},
        {"0 mouse 10 10\n1 key 65 down\n6 mouse 11 10\n", 0, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
        // A button shows it; the cursor outside the window keeps the timer from running.
        {"0 mouse 10 10\n1 key 65 down\n5 button left down\n", 1, {1, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
        {"0 mouse 500 10\n1 key 65 down\n", 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Start(c.input);
        engine->input.cursor.idleDelay = 300;
        engine->windows[0].showCursorOnMove = c.showOnMove;
        std::vector<bool> shown;
        for (int f = 0; f < 10; ++f) {
            Frame(f);
            shown.push_back(test::Headless(*engine).CursorShown());
            EXPECT_EQ(engine->input.cursor.visible, shown.back());
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(SampleInputTest, MouseSwitchHidesAndShowsTheCursor) {
    // The move of frame 0 leaves code 7 held while the mouse is off: auto-hide, which would show the cursor for
    // it, is off too.
    Start("0 mouse 10 10\n");
    Frame(0);
    SetMouseSampling(*engine, 0);
    EXPECT_TRUE(test::Headless(*engine).CursorShown());  // carried out by the next sampling
    Frame(1);
    EXPECT_FALSE(test::Headless(*engine).CursorShown());
    EXPECT_FALSE(engine->input.cursor.autoHide);
    Frame(2);
    EXPECT_FALSE(test::Headless(*engine).CursorShown());
    SetMouseSampling(*engine, 1);
    Frame(3);
    EXPECT_TRUE(test::Headless(*engine).CursorShown());
    EXPECT_TRUE(engine->input.cursor.autoHide);
    // Values other than 0 and 1 switch without touching the cursor.
    SetMouseSampling(*engine, 2);
    SetMouseSampling(*engine, 0);
    Frame(4);
    EXPECT_TRUE(test::Headless(*engine).CursorShown());
    EXPECT_EQ(engine->input.mouseSampling, 0);
}

TEST_F(SampleInputTest, CaptionDragIsCarriedOutOnce) {
    Start("");
    RequestCaptionDrag(*engine, 0, 12, 34);
    testing::internal::CaptureStderr();
    Frame(0);
    Frame(1);
    testing::internal::GetCapturedStderr();
    const auto drags = test::Headless(*engine).CaptionDrags();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].window, 0);
    EXPECT_EQ(drags[0].x, 12);
    EXPECT_EQ(drags[0].y, 34);
}

}  // namespace
}  // namespace kavrin
