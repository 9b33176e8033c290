// The SDL backend in a real X server: what the engine presents is what the X server shows.
// Starts its own Xvfb; skips where Xvfb or the grabbing tools are missing (tools/setup installs them).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/presentation.h"
#include "support/test_engine.h"
#include "window/window_record.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace kavrin::test {
namespace {

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A private X server for one test. Xvfb picks a free display itself and reports its number once it accepts
// connections (-displayfd): tests that run at the same time never end up on one server, as they could when
// each probed for a free number and took a socket that a parallel test's server had just made for its own.
class VirtualDisplay {
public:
    bool Start() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c;
        // The number and a newline, within ten seconds.
        while (::poll(&ready, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (pid_ < 0 || number.empty()) {
            Stop();
            return false;
        }
        display_ = ":" + number;
        return true;
    }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    ~VirtualDisplay() { Stop(); }
    const std::string& Name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

class SdlPresentation : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "import", "xwininfo"})
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed; run tools/setup to test the SDL backend";
#ifdef __SANITIZE_ADDRESS__
        // The session bus library that SDL's X11 video loads keeps allocations for the whole process; a
        // leak-checking build must not count them as ours (the engine's own are checked by the other tests).
        __lsan_disable();
        leakCheckPaused = true;
#endif
        ASSERT_TRUE(display.Start()) << "Xvfb did not start";
        ::setenv("DISPLAY", display.Name().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        // A virtual server has no graphics card; the software renderer is what draws there anyway.
        ::setenv("SDL_RENDER_DRIVER", "software", 1);
    }

    void TearDown() override {
        engine.reset();
#ifdef __SANITIZE_ADDRESS__
        if (leakCheckPaused) __lsan_enable();
#endif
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
        const std::string env = "DISPLAY=" + display.Name() + " ";
        const std::string info = Capture(env + "xwininfo -name '" + std::string(kTitle) + "' 2>&1");
        auto field = [&](const char* name) {
            size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::string(name).size());
        };
        const int x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
        EXPECT_GE(x, 0) << info;
        EXPECT_GE(y, 0) << info;
        const std::string file = MakeTempDir("sdl_present") + "/grab.rgb";
        const std::string command = env + "import -window root -crop " + std::to_string(width) + "x" +
                                    std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                    " +repage -depth 8 rgb:" + file + " 2>&1";
        const std::string out = Capture(command);
        std::string bytes = ReadFile(file);
        EXPECT_EQ(bytes.size(), static_cast<size_t>(width) * height * 3) << out;
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr const char* kTitle = "kavrin-present-test";
    VirtualDisplay display;
    bool leakCheckPaused = false;
    std::unique_ptr<Engine> engine;
    EngineNode* screen = nullptr;
};

// Compares a grabbed picture (scaled by `scale`) with the presented one; returns the mismatches.
int CountMismatches(const std::vector<uint8_t>& grab, const std::vector<uint32_t>& shown, int width, int height,
                    int scale) {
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

}  // namespace
}  // namespace kavrin::test
