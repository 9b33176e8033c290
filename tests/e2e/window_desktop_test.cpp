// The whole engine's windows on a private X server: a main window shaped after a picture, full screen and back,
// and a sub window that a script opens. One grab of each is kept in the folder named by KAVRIN_GRAB_DIR, when
// set, for a person to look at.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/bmp24.h"
#include "support/test_engine.h"
#include "support/virtual_display.h"

namespace kavrin::test {
namespace {

class WindowDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
            GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
        if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed; run tools/setup";
        ASSERT_TRUE(display.Start()) << "Xvfb did not start";
        display.UseForSdl();
    }

    // A title folder from `source` with two 128 x 64 pictures: "half.bmp", its left half coloured and its right
    // half black, and "circle.bmp", a white disc of radius 29 around (64, 32) on black.
    std::string MakeTitle(const std::string& name, const std::string& source) {
        const std::string dir = MakeTempDir(name);
        WriteFile(dir + "/src/main.ks", source);
        std::filesystem::create_directories(dir + "/title");
        ProgramResult compiled = RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        WriteFile(dir + "/title/half.bmp",
                  Bmp24(128, 64, [](int x, int y) { return x < 64 ? 0x2080C0u + static_cast<uint32_t>(y) : 0u; }));
        WriteFile(dir + "/title/circle.bmp", Bmp24(128, 64, [](int x, int y) {
                      return (x - 64) * (x - 64) + (y - 32) * (y - 32) < 30 * 30 ? 0xFFFFFFu : 0u;
                  }));
        return dir;
    }

    std::string X(const std::string& command) const {
        return CaptureOutput("DISPLAY=" + display.Name() + " " + command + " 2>&1");
    }

    // Asks again until `done` holds for the answer or half a minute has passed; the last answer.
    std::string Await(const std::string& command, const std::function<bool(const std::string&)>& done) const {
        std::string answer;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            answer = X(command);
            if (done(answer)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < giveUp);
        return answer;
    }

    // Keeps a grab of the whole screen for people to look at.
    void KeepGrab(const std::string& name) const {
        const char* folder = std::getenv("KAVRIN_GRAB_DIR");
        if (!folder || !*folder) return;
        std::filesystem::create_directories(folder);
        X("import -window root " + std::string(folder) + "/" + name + ".png");
    }

    static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    VirtualDisplay display;
};

constexpr const char* kIdle = "*idle\n    WAIT frames=1\n    GOTO *idle\n";

TEST_F(WindowDesktop, TheMainWindowTakesTheShapeOfThePicture) {
    const std::string dir = MakeTitle("shaped", std::string("#title \"kavrin-shaped\"\n#window 128 64 framed\n"
                                                            "*SYSTEM_START\n"
                                                            "    LAYER name=\"bg\" no=1 file=\"half\"\n"
                                                            "    LAYER name=\"shape\" no=2 file=\"circle\" show=0\n"
                                                            "    WINDOW no=0 region=\"shape.2\"\n") +
                                                    kIdle);
    ASSERT_FALSE(HasFailure());
    RunningProgram run = StartProgram("kavrin", {dir + "/title"}, 90);
    // Only the disc is left of the window: 59 pixels across from (35, 3).
    const std::string shape = Await("xwininfo -shape -name kavrin-shaped", [](const std::string& s) {
        return Contains(s, "Window shape extents:  59x59+35+3");
    });
    // The disc shows the picture; around it the screen's black shows through, also on the coloured half.
    std::vector<uint8_t> grab;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((grab.size() != 128u * 64 * 3 || grab[(32 * 128 + 50) * 3 + 2] != 0xC0 + 32) &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        grab = display.GrabWindow("kavrin-shaped", 128, 64);
    }
    KeepGrab("shaped_window");
    ::kill(run.pid, SIGTERM);
    ProgramResult result = WaitForProgram(run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(shape, "Window shape extents:  59x59+35+3")) << shape;
    ASSERT_EQ(grab.size(), 128u * 64 * 3);
    EXPECT_EQ(grab[(32 * 128 + 50) * 3 + 2], 0xC0 + 32);  // inside the disc, on the coloured half
    EXPECT_EQ(grab[(2 * 128 + 40) * 3 + 2], 0);          // outside it, where the picture is coloured too
}

// In full screen the menu bar is a band that shows while the pointer is at the top of the screen. The pointer
// is moved by synthetic input here, which the engine must see like any other movement.
TEST_F(WindowDesktop, FullScreenMenuBandFollowsThePointer) {
    const std::string dir = MakeTitle("menu_band", std::string("#title \"kavrin-band\"\n#window 128 64 framed\n"
                                                               "*SYSTEM_START\n"
                                                               "    LAYER name=\"bg\" no=1 file=\"half\"\n"
                                                               "    MENU path=\"bar/\" text=\"bar\" order=1 show=1 enable=1\n"
                                                               "    MENU path=\"bar/a\" text=\"A\" order=1 show=1 enable=1 id=5\n"
                                                               "    WINDOW no=0 menu=\"bar/\"\n"
                                                               "    WINDOW no=0 fullscreen=1\n") +
                                                   kIdle);
    ASSERT_FALSE(HasFailure());
    X("xdotool mousemove 320 300");
    RunningProgram run = StartProgram("kavrin", {dir + "/title"}, 90);
    const std::string size = "xdotool search --sync --onlyvisible --name kavrin-band getwindowgeometry %1";
    const std::string full = Await(size, [](const std::string& s) { return Contains(s, "Geometry: 640x480"); });
    // A pixel of the band's right end, where the picture below is black. The 2:1 picture fills the 4:3 screen's
    // width, five times its size, from row 80.
    auto bandPixel = [&] {
        const std::vector<uint8_t> grab = display.GrabWindow("kavrin-band", 640, 480);
        return grab.size() == 640u * 480 * 3 ? grab[(90 * 640 + 630) * 3] : -1;
    };
    auto awaitPixel = [&](int wanted, int pointerY) {
        int seen = -1;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            X("xdotool mousemove 320 " + std::to_string(pointerY + 1) + " mousemove 320 " + std::to_string(pointerY));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            seen = bandPixel();
        } while (seen != wanted && std::chrono::steady_clock::now() < giveUp);
        return seen;
    };
    const int shown = awaitPixel(0xF2, 2);
    KeepGrab("menu_band");
    const int hidden = awaitPixel(0, 300);
    ::kill(run.pid, SIGTERM);
    ProgramResult result = WaitForProgram(run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(full, "Geometry: 640x480")) << full;
    EXPECT_EQ(shown, 0xF2) << "the band did not show with the pointer at the top";
    EXPECT_EQ(hidden, 0) << "the band stayed with the pointer below it";
}

TEST_F(WindowDesktop, FullScreenAndBack) {
    // Enter goes full screen, Escape comes back.
    const std::string dir = MakeTitle("full_screen", std::string("#title \"kavrin-full\"\n#window 128 64 framed\n"
                                                                 "*SYSTEM_START\n"
                                                                 "    LAYER name=\"bg\" no=1 file=\"half\"\n"
                                                                 "*idle\n"
                                                                 "    IF sys.key[13] == 1\n"
                                                                 "        WINDOW no=0 fullscreen=1\n"
                                                                 "    END\n"
                                                                 "    IF sys.key[27] == 1\n"
                                                                 "        WINDOW no=0 fullscreen=0\n"
                                                                 "    END\n"
                                                                 "    WAIT frames=1\n"
                                                                 "    GOTO *idle\n"));
    ASSERT_FALSE(HasFailure());
    RunningProgram run = StartProgram("kavrin", {dir + "/title"}, 90);
    const std::string size = "xdotool search --sync --onlyvisible --name kavrin-full getwindowgeometry %1";
    const std::string before = Await(size, [](const std::string& s) { return Contains(s, "Geometry: 128x64"); });
    const std::string press = "xdotool search --onlyvisible --name kavrin-full windowfocus --sync %1 ";
    const std::string full = Await(size, [&](const std::string& s) {
        if (Contains(s, "Geometry: 640x480")) return true;
        X(press + "keydown Return sleep 0.2 keyup Return");
        return false;
    });
    KeepGrab("full_screen");
    const std::string back = Await(size, [&](const std::string& s) {
        if (Contains(s, "Geometry: 128x64")) return true;
        X(press + "keydown Escape sleep 0.2 keyup Escape");
        return false;
    });
    KeepGrab("back_from_full_screen");
    ::kill(run.pid, SIGTERM);
    ProgramResult result = WaitForProgram(run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(before, "Geometry: 128x64")) << before;
    EXPECT_TRUE(Contains(full, "Geometry: 640x480")) << full;
    EXPECT_TRUE(Contains(back, "Geometry: 128x64")) << back;
}

TEST_F(WindowDesktop, AScriptOpensASubWindowWithItsOwnRoot) {
    const std::string dir = MakeTitle("sub_window", std::string("#title \"kavrin-main\"\n#window 128 64 framed\n"
                                                                "*SYSTEM_START\n"
                                                                "    LAYER name=\":W1/\" order=1 width=96 height=48\n"
                                                                "    LAYER name=\":W1/pic\" no=1 file=\"half\"\n"
                                                                "    WINDOW no=1 title=\"kavrin-sub\" width=96 "
                                                                "height=48 x=40 y=40 root=\":W1/\"\n") +
                                                    kIdle);
    ASSERT_FALSE(HasFailure());
    RunningProgram run = StartProgram("kavrin", {dir + "/title"}, 90);
    // The window shows before WINDOW's move reaches the server, so a slow run can see it at (0, 0) first.
    const std::string info = Await("xwininfo -name kavrin-sub", [](const std::string& s) {
        return Contains(s, "IsViewable") && Contains(s, "Width: 96") && Contains(s, "Absolute upper-left X:  40");
    });
    // Its client area shows the folder's picture: the coloured half, then black.
    std::vector<uint8_t> grab;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((grab.size() != 96u * 48 * 3 || grab[2] != 0xC0) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        grab = display.GrabWindow("kavrin-sub", 96, 48);
    }
    KeepGrab("sub_window");
    ::kill(run.pid, SIGTERM);
    ProgramResult result = WaitForProgram(run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(info, "Width: 96") && Contains(info, "Height: 48")) << info;
    EXPECT_TRUE(Contains(info, "Absolute upper-left X:  40")) << info;
    ASSERT_EQ(grab.size(), 96u * 48 * 3);
    EXPECT_EQ(grab[0], 0x20);
    EXPECT_EQ(grab[1], 0x80);
    EXPECT_EQ(grab[2], 0xC0);
    const size_t right = (10 * 96 + 80) * 3;  // row 10, column 80: black
    EXPECT_EQ(grab[right] | grab[right + 1] | grab[right + 2], 0);
}

}  // namespace
}  // namespace kavrin::test
