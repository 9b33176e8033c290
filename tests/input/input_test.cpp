// Sampling keyboard and mouse into the key-state table, frame by frame, from scripted headless input.
#include "input/input.h"

#include <gtest/gtest.h>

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
    // Runs frames 0..frames−1 (input, events, poll, sampling); the keyValue of each code after each frame.
    std::map<int, std::vector<int64_t>> Run(int frames, std::initializer_list<int> codes) {
        std::map<int, std::vector<int64_t>> values;
        for (int f = 0; f < frames; ++f) {
            engine->platform->BeginFrame(static_cast<uint64_t>(f));
            DrainWindowEvents(*engine);
            PollInput(*engine);
            SampleInput(*engine);
            for (int code : codes) values[code].push_back(engine->input.keys.keys[code].keyValue);
        }
        return values;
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
    engine->input.keyboardSampling = false;
    engine->input.mouseSampling = false;
    auto v = Run(3, {65, 1, 0});
    EXPECT_EQ(v[65], (Values{0, 0, 0}));
    EXPECT_EQ(v[1], (Values{0, 0, 0}));
    EXPECT_EQ(v[0], (Values{0, 0, 0}));
}

}  // namespace
}  // namespace kavrin
