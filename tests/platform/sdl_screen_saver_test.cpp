// The SDL backend on a private X server: the screen-saver block the engine asks for is what SDL holds.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/engine.h"
#include "core/screen_saver.h"
#include "support/virtual_display.h"
#include "window/window_record.h"

namespace kavrin::test {
namespace {

// Each case sets the engine's block flag and screen-saver mode, applies them, then asks SDL
// whether the screen saver is enabled. A set flag turns it off, except in screen-saver mode. The
// fourth case repeats the second, so leaving that mode must disable the saver again.
TEST(SdlScreenSaver, HeldOffWhileTheFlagIsSet) {
    if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed; run tools/setup to test the SDL backend";
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    // The private display is handed to SDL before CreatePlatform, so the platform and window
    // created next open on it rather than on the user's screen.
    display.UseForSdl();
    Engine engine;
    std::string error;
    engine.platform = platform::CreatePlatform(platform::PlatformOptions{}, error);
    ASSERT_NE(engine.platform, nullptr) << error;
    engine.windows[0].width = 64;
    engine.windows[0].height = 32;
    engine.windows[0].title = "kavrin-saver";
    ASSERT_TRUE(CreateEngineWindow(engine, 0));
    struct Case {
        uint8_t flag;
        bool screenSaverMode;
        bool enabled;
    };
    for (const Case& c : {Case{0, false, true}, Case{1, false, false}, Case{1, true, true}, Case{1, false, false}}) {
        engine.run.screenSaverBlock = c.flag;
        engine.paths.screenSaverMode = c.screenSaverMode;
        ApplyScreenSaverBlock(engine);
        EXPECT_EQ(SDL_IsScreenSaverEnabled() == SDL_TRUE, c.enabled) << int(c.flag) << " " << c.screenSaverMode;
    }
}

}  // namespace
}  // namespace kavrin::test
