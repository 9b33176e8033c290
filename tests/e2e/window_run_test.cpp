// The whole engine in a real window: kavrin plays compiled titles on a private X server (Xvfb) through the SDL
// backend. What the window shows is grabbed and compared with the run's own --screenshot and with the same
// title played headless. Skips where Xvfb or the grabbing tools are missing (tools/setup installs them).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/image_magick.h"
#include "support/test_engine.h"
#include "support/virtual_display.h"

namespace kavrin::test {
namespace {

constexpr int kClientWidth = 128;
constexpr int kClientHeight = 64;

// A 24-bit BMP whose pixel (x, y) from the top has its own colour.
std::string PatternBmp(int width, int height) {
    const int stride = (width * 3 + 3) & ~3;
    std::string b(54 + static_cast<size_t>(stride) * height, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1, b[28] = 24;
    for (int row = 0; row < height; ++row)  // bottom-up
        for (int x = 0; x < width; ++x) {
            const int y = height - 1 - row;
            const size_t at = 54 + static_cast<size_t>(row) * stride + x * 3;
            b[at] = static_cast<char>(x * 2), b[at + 1] = static_cast<char>(y * 2), b[at + 2] = static_cast<char>(x ^ y);
        }
    return b;
}

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
            GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
        ASSERT_TRUE(display.Start()) << "Xvfb did not start";
        display.UseForSdl();
    }

    // Compiles `source` (main.ks) with the picture "pattern.bmp" into a title folder of its own.
    std::string MakeTitle(const std::string& name, const std::string& source) {
        const std::string dir = MakeTempDir(name);
        WriteFile(dir + "/src/main.ks", source);
        std::filesystem::create_directories(dir + "/title");
        ProgramResult compiled = RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        WriteFile(dir + "/title/pattern.bmp", PatternBmp(2 * kClientWidth, 2 * kClientHeight));
        return dir;
    }

    VirtualDisplay display;
};

// RGB bytes of the top-left width × height part of a decoded picture (all of it by default), as a grab has them.
std::vector<uint8_t> Rgb(const RgbaPicture& picture, int width = 0, int height = 0) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < (height ? height : picture.height); ++y)
        for (int x = 0; x < (width ? width : picture.width); ++x)
            for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<uint8_t>(picture.At(x, y, c)));
    return rgb;
}

// A title whose screen layer is twice its window: the window shows the top-left part of the picture one to one,
// and the layer placed beyond the client's right edge not at all.
std::string LargeRootTitle(int frameThread) {
    return "#title \"kavrin-window-run\"\n#window 128 64 framed\n#framethread " + std::to_string(frameThread) +
           "\n*SYSTEM_START\n"
           "    LAYER name=\":W0/\" width=256 height=128\n"
           "    LAYER name=\"bg\" no=1 file=\"pattern\"\n"
           "    LAYER name=\"far\" no=2 file=\"pattern\" x=140 y=4\n"
           "*idle\n"
           "    WAIT frames=1\n"
           "    GOTO *idle\n";
}

class WindowRunScreenshot : public WindowRun, public ::testing::WithParamInterface<int> {};

TEST_P(WindowRunScreenshot, TheWindowShowsWhatTheHeadlessRunAndTheScreenshotShow) {
    const std::string dir = MakeTitle("window_shot", LargeRootTitle(GetParam()));
    ASSERT_FALSE(HasFailure());

    // The headless picture, checked against ImageMagick's crop of the file.
    ProgramResult headless =
        RunProgram("kavrin", {"--headless", "--frames", "5", "--screenshot", dir + "/headless.png", dir + "/title"});
    ASSERT_EQ(headless.status, 0) << headless.err;
    const auto expected = DecodeWithImageMagick(dir + "/headless.png");
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->width, kClientWidth);
    ASSERT_EQ(expected->height, kClientHeight);
    const auto source = DecodeWithImageMagick(dir + "/title/pattern.bmp");
    ASSERT_TRUE(source);
    EXPECT_EQ(Rgb(*source, kClientWidth, kClientHeight), Rgb(*expected));

    // The window run: it shows the same picture, then ends on the session's request (SIGTERM) and writes its
    // last picture.
    RunningProgram window = StartProgram("kavrin", {"--screenshot", dir + "/window.png", dir + "/title"}, 60);
    std::vector<uint8_t> grab;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (grab != Rgb(*expected) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        grab = display.GrabWindow("kavrin-window-run", kClientWidth, kClientHeight);
    }
    ::kill(window.pid, SIGTERM);
    ProgramResult run = WaitForProgram(window);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("kavrin:"), std::string::npos) << run.err;
    EXPECT_TRUE(grab == Rgb(*expected)) << "the window never showed the headless picture";

    const auto written = DecodeWithImageMagick(dir + "/window.png");
    ASSERT_TRUE(written) << "no screenshot written: " << run.err;
    ASSERT_EQ(written->width, kClientWidth);
    ASSERT_EQ(written->height, kClientHeight);
    EXPECT_EQ(written->samples, expected->samples);
}

INSTANTIATE_TEST_SUITE_P(FramesOnTheMainThreadAndOnTheFrameThread, WindowRunScreenshot, ::testing::Values(0, 1));

// A frame-thread title ended by --frames, again and again: the end request comes from the frame thread while
// the main thread handles the window's events, and the frame thread presents a moving picture all the while.
TEST_F(WindowRun, FrameThreadRunsEndCleanly) {
    const std::string dir = MakeTitle("window_frame_thread",
                                      "#title \"kavrin-frame-thread\"\n#window 128 64 framed\n#framethread 1\n"
                                      "*SYSTEM_START\n"
                                      "    LAYER name=\"bg\" no=1 file=\"pattern\"\n"
                                      "*move\n"
                                      "    LAYER name=\"bg\" no=1 x-=1\n"
                                      "    WAIT frames=1\n"
                                      "    GOTO *move\n");
    ASSERT_FALSE(HasFailure());
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ProgramResult result =
            RunProgram("kavrin", {"--frames", std::to_string(5 + run % 7), "--screenshot", dir + "/shot.png",
                                  dir + "/title"},
                       60);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("kavrin:"), std::string::npos) << result.err;
        EXPECT_TRUE(std::filesystem::exists(dir + "/shot.png"));
        std::filesystem::remove(dir + "/shot.png");
    }
}

// A player's click and key in the real window: xdotool gives the window the focus, presses the left button at
// a place of the client area and then Return, each held for a moment as a hand would. The title notes the
// presses and where the click was, and ends once it has seen both. The desktop tells the window of its focus a
// little later; presses before that reach no active window and count for nothing, so the hand tries again
// until the title has ended.
TEST_F(WindowRun, ClickAndKeyReachTheScripts) {
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed; run tools/setup";
    const std::string dir = MakeTitle("window_input",
                                      "#title \"kavrin-input-run\"\n#window 128 64 framed\n"
                                      "int clicked = 0\nint entered = 0\nint at[2]\nint last = 0\n"
                                      "*SYSTEM_START\n"
                                      "    IF sys.key[1] == 1\n"
                                      "        clicked = 1\n"
                                      "        at[0] = sys.mouse_x0\n"
                                      "        at[1] = sys.mouse_y0\n"
                                      "    END\n"
                                      "    IF sys.key[13] == 1\n"
                                      "        entered = 1\n"
                                      "        last = sys.last_key\n"
                                      "    END\n"
                                      "    IF clicked && entered\n"
                                      "        QUIT\n"
                                      "    END\n"
                                      "    WAIT frames=1\n"
                                      "    GOTO *SYSTEM_START\n");
    ASSERT_FALSE(HasFailure());
    const std::string vars = dir + "/vars.json";
    RunningProgram window = StartProgram("kavrin", {"--dump-vars", vars, dir + "/title"}, 90);
    const std::string hand = "DISPLAY=" + display.Name() +
                             " timeout 10 xdotool search --sync --onlyvisible --name kavrin-input-run windowfocus --sync %1 "
                             "mousemove --window %1 40 20 sleep 0.3 mousedown 1 sleep 0.3 mouseup 1 sleep 0.3 "
                             "keydown Return sleep 0.3 keyup Return sleep 0.3 2>&1";
    // The variables are written as the title ends.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(vars) && std::chrono::steady_clock::now() < giveUp) CaptureOutput(hand);
    ProgramResult run = WaitForProgram(window);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string dump = ReadFile(vars);
    // The dump lists the variables in declaration order from 1000: clicked, entered, at, last.
    EXPECT_NE(dump.find(R"("1000": {"type": "int", "dims": [], "values": [1]})"), std::string::npos) << dump;
    EXPECT_NE(dump.find(R"("1001": {"type": "int", "dims": [], "values": [1]})"), std::string::npos) << dump;
    EXPECT_NE(dump.find(R"("1002": {"type": "int", "dims": [2], "values": [40, 20]})"), std::string::npos) << dump;
    EXPECT_NE(dump.find(R"("1003": {"type": "int", "dims": [], "values": [13]})"), std::string::npos) << dump;
}

}  // namespace
}  // namespace kavrin::test
