// The SDL backend in a real X server: what the engine presents is what the X server shows.
// Starts its own Xvfb; skips where Xvfb or the grabbing tools are missing (tools/setup installs them).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/presentation.h"
#include "support/test_engine.h"
#include "support/virtual_display.h"
#include "window/window_record.h"

namespace kavrin::test {
namespace {

class SdlPresentation : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
            GTEST_SKIP() << tool << " is not installed; run tools/setup to test the SDL backend";
        ASSERT_TRUE(display.Start()) << "Xvfb did not start";
        ::setenv("DISPLAY", display.Name().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        // A virtual server has no graphics card; the software renderer is what draws there anyway.
        ::setenv("SDL_RENDER_DRIVER", "software", 1);
    }

    void TearDown() override {
        engine.reset();
    }

    // Opens window 0 through the SDL backend with the given fixed scale.
    void OpenEngine(int scale) {
        engine = std::make_unique<Engine>();
        platform::PlatformOptions options;
        options.scale = scale;
        std::string error;
        engine->platform = platform::CreatePlatform(options, error);
        ASSERT_NE(engine->platform, nullptr) << error;
        engine->windows[0].width = kWidth;
        engine->windows[0].height = kHeight;
        engine->windows[0].title = kTitle;
        ASSERT_TRUE(CreateEngineWindow(*engine, 0));
        engine->platform->ShowWindow(0, true);
        CreateScreenLayer(*engine);
        screen = engine->windows[0].rootLayer;
        ASSERT_NE(screen, nullptr);
    }

    // A picture with every kind of pixel: gradients, alpha children, a half-opaque layer.
    void BuildScene() {
        auto add = [&](const char* name, int64_t key, int64_t x, int64_t y, int w, int h, bool alpha) {
            auto* node = new EngineNode();
            node->SetName(name);
            InsertChild(screen, node, key);
            Layer* layer = CreateLayerRecord(*engine, node);
            EXPECT_EQ(ResizeLayerBuffer(*engine, *layer, w, h), 0);
            for (int py = 0; py < h; ++py)
                for (int px = 0; px < w; ++px) {
                    uint8_t* p = layer->PixelAt(px, py);
                    p[0] = static_cast<uint8_t>(px * 255 / w);
                    p[1] = static_cast<uint8_t>(py * 255 / h);
                    p[2] = static_cast<uint8_t>((px ^ py) * 7 + key * 40);
                    p[3] = alpha ? static_cast<uint8_t>((px + py) * 4) : 255;
                }
            layer->x = x;
            layer->y = y;
            layer->hasAlpha = alpha;
            return layer;
        };
        // The background leaves a strip on the right cleared to alpha 0, where the picture's alpha bytes
        // differ from 255 and must still not make the window translucent.
        add("back", 0, 0, 0, kWidth - 30, kHeight, false);
        add("chara", 1, 20, 10, 60, 80, true);
        add("edge", 1, 120, 5, 40, 60, true);
        add("window", 2, 10, 70, 140, 40, false)->opacity = 200;
        MarkWholeDirty(screen);
    }

    // Lets the backend draw: events are pumped and the last picture flushed.
    void Settle() {
        platform::Event event;
        for (int i = 0; i < 20; ++i) {
            while (engine->platform->PollEvent(event)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    // The window's client area as the X server shows it, RGB per pixel.
    std::vector<uint8_t> Grab(int width, int height) {
        std::vector<uint8_t> grab = display.GrabWindow(kTitle, width, height);
        EXPECT_EQ(grab.size(), static_cast<size_t>(width) * height * 3) << "the window could not be grabbed";
        return grab;
    }

    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr const char* kTitle = "kavrin-present-test";
    VirtualDisplay display;
    std::unique_ptr<Engine> engine;
    EngineNode* screen = nullptr;
};

// Compares a grabbed picture (scaled by `scale`) with the presented one; returns the mismatches.
int CountMismatches(const std::vector<uint8_t>& grab, const std::vector<uint32_t>& shown, int width, int height,
                    int scale) {
    if (grab.size() != static_cast<size_t>(width) * height * scale * scale * 3) return -1;
    int mismatches = 0;
    for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x) {
            const uint32_t p = shown[static_cast<size_t>((y / scale) * width + x / scale)];
            const uint8_t* g = &grab[(static_cast<size_t>(y) * width * scale + x) * 3];
            if (g[0] != ((p >> 16) & 255) || g[1] != ((p >> 8) & 255) || g[2] != (p & 255)) {
                if (++mismatches <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": shown " << std::hex << p << " grabbed "
                                  << int(g[0]) << " " << int(g[1]) << " " << int(g[2]);
            }
        }
    return mismatches;
}

TEST_F(SdlPresentation, TheWindowShowsThePresentedPicture) {
    OpenEngine(0);
    BuildScene();
    ASSERT_EQ(PresentWindow(*engine, 0), 0);
    ResetDirtyLists(*engine);
    Settle();
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
    ASSERT_EQ(w, kWidth);
    EXPECT_EQ(CountMismatches(Grab(kWidth, kHeight), shown, kWidth, kHeight, 1), 0);

    // A second frame that changes one small layer sends only that area, and the window follows.
    LayerOf(screen->lastChild)->opacity = 90;
    MarkDirty(screen->lastChild);
    ASSERT_EQ(PresentWindow(*engine, 0), 0);
    Settle();
    ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
    EXPECT_EQ(CountMismatches(Grab(kWidth, kHeight), shown, kWidth, kHeight, 1), 0);
}

TEST_F(SdlPresentation, AFixedScaleShowsEveryPixelAsABlock) {
    OpenEngine(2);
    BuildScene();
    ASSERT_EQ(PresentWindow(*engine, 0), 0);
    Settle();
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
    EXPECT_EQ(CountMismatches(Grab(kWidth * 2, kHeight * 2), shown, kWidth, kHeight, 2), 0);
}

// With a frame thread the pictures, the window calls and the boxes come from another thread; SDL's objects
// are touched only on the main thread, which takes the calls up while it waits.
TEST_F(SdlPresentation, CallsFromTheFrameThreadAreDoneOnTheMainThread) {
    OpenEngine(0);
    engine->platform->ShowWindow(0, false);
    BuildScene();
    std::atomic<bool> finished = false;
    int presented = -1, mouseX = -1, mouseY = -1;
    std::thread frames([&] {
        engine->platform->ShowWindow(0, true);
        engine->platform->SetWindowTitle(0, kTitle);
        presented = PresentWindow(*engine, 0);
        engine->platform->MouseScreenPosition(mouseX, mouseY);
        finished = true;
    });
    while (!finished) engine->platform->IdleWait(1);
    frames.join();
    ASSERT_EQ(presented, 0);
    EXPECT_GE(mouseX, 0);
    Settle();
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
    EXPECT_EQ(CountMismatches(Grab(kWidth, kHeight), shown, kWidth, kHeight, 1), 0);
}

}  // namespace
}  // namespace kavrin::test
