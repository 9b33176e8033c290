// A message in a real window: kavrin shows the first page of a story on a private X server, a synthetic click
// (xdotool, through the XTest extension) passes the reader's wait, and the window then shows the second page.
// Both pages are compared with the same title played headless with the click scripted.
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

constexpr int kWidth = 200;
constexpr int kHeight = 60;
constexpr const char* kTitle = "kavrin-message-window";

std::vector<uint8_t> Rgb(const RgbaPicture& picture) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<uint8_t>(picture.At(x, y, c)));
    return rgb;
}

TEST(MessageWindow, ASyntheticClickShowsTheNextPage) {
    if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed; run tools/setup to test real windows";

    VirtualDisplay display;
    const std::string dir = MakeTempDir("message_window");
    WriteFile(dir + "/src/main.ks", std::string("#title \"") + kTitle + "\"\n#window 200 60 framed\n" +
                                        "*SYSTEM_START\n"
                                        "    LAYER name=\"page\" order=1 file=\"page\"\n"
                                        "    MESSAGESET layer=\"page\"\n"
                                        "    「第一页」\n"
                                        "    「第二页，完」\n"
                                        "    WAIT frames=100000\n");
    std::filesystem::create_directories(dir + "/title");
    ProgramResult compiled = RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    // A transparent picture for the text, made by ImageMagick.
    ASSERT_EQ(std::system(("convert -size 200x60 xc:'rgba(0,0,0,0)' '" + dir + "/title/page.png'").c_str()), 0);

    // The two pages headless: before the click, and after a click at frame 10.
    WriteFile(dir + "/click.txt", "10 button left down\n11 button left up\n");
    ProgramResult first =
        RunProgram("kavrin", {"--headless", "--frames", "20", "--screenshot", dir + "/first.png", dir + "/title"});
    ProgramResult second = RunProgram("kavrin", {"--headless", "--frames", "20", "--input", dir + "/click.txt",
                                                 "--screenshot", dir + "/second.png", dir + "/title"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    const auto firstPage = DecodeWithImageMagick(dir + "/first.png");
    const auto secondPage = DecodeWithImageMagick(dir + "/second.png");
    ASSERT_TRUE(firstPage && secondPage);
    ASSERT_NE(Rgb(*firstPage), Rgb(*secondPage));

    ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    display.UseForSdl();
    RunningProgram window = StartProgram("kavrin", {dir + "/title"}, 60);
    auto waitFor = [&](const std::vector<uint8_t>& wanted) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (display.GrabWindow(kTitle, kWidth, kHeight) == wanted) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    const bool showedFirst = waitFor(Rgb(*firstPage));
    EXPECT_TRUE(showedFirst) << "the window never showed the first page";
    if (showedFirst) {
        // A player's click lasts a few frames; the engine samples the button once a frame.
        const std::string click = "xdotool search --name '" + std::string(kTitle) +
                                  "' windowfocus --sync %1 mousemove --window %1 20 20 mousedown 1 sleep 0.3 mouseup 1"
                                  " >/dev/null 2>&1";
        EXPECT_EQ(std::system(click.c_str()), 0);
        EXPECT_TRUE(waitFor(Rgb(*secondPage))) << "the click did not bring the second page";
    }
    ::kill(window.pid, SIGTERM);
    ProgramResult run = WaitForProgram(window);
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
}  // namespace kavrin::test
