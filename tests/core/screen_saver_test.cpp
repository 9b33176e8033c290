// A program bundled with a preview picture is a screen saver: it takes the switches a desktop's screen-saver
// settings pass, with "/" or "-", in any case, before or after the title folder. Other programs refuse them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/appended.h"
#include "core/screen_saver.h"
#include "formats/bundle.h"
#include "support/bmp24.h"
#include "support/test_engine.h"
#include "support/virtual_display.h"

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr int kPreviewWidth = 6;
constexpr int kPreviewHeight = 4;

uint32_t PreviewColour(int x, int y) { return 0x102030u + static_cast<uint32_t>(x * 0x20 + y * 0x2000); }

// A title that counts its frames, bundled into `dir`/run/saver; with a preview picture unless told otherwise.
std::string MakeSaver(const std::string& dir, bool preview = true) {
    WriteFile(dir + "/src/main.ks",
              "#window 320 240 framed\nint frames = 0\n*SYSTEM_START\n    frames += 1\n    WAIT frames=1\n"
              "    GOTO *SYSTEM_START\n");
    WriteFile(dir + "/preview.bmp", Bmp24(kPreviewWidth, kPreviewHeight, PreviewColour));
    EXPECT_EQ(RunProgram("kscom", {"--pack", dir + "/title.kpf", dir + "/src"}).status, 0);
    fs::create_directories(dir + "/run");
    std::vector<std::string> args = {"bundle", BinaryDir() + "/kavrin", dir + "/title.kpf", dir + "/run/saver"};
    if (preview) args.insert(args.begin() + 1, {"--preview", dir + "/preview.bmp"});
    ProgramResult bundled = RunProgram("kspack", args);
    EXPECT_EQ(bundled.status, 0) << bundled.err;
    return dir + "/run/saver";
}

TEST(ScreenSaver, TakesTheDesktopsSwitches) {
    const std::string dir = MakeTempDir("saver_switches");
    const std::string saver = MakeSaver(dir);
    const std::string infoBox = "kavrin: message box [情報] スクリーンセーバー Version 1.00 -> 1\n";
    const std::string preview = "kavrin: preview 6 x 4 in window 1234\n";
    struct Case {
        std::vector<std::string> switches;
        std::string says;  // on stderr; empty for a run of the title
    } cases[] = {
        {{}, infoBox},
        {{"/c"}, infoBox},
        {{"-C"}, infoBox},
        {{"/c:1234"}, infoBox},
        {{"/p", "1234"}, preview},
        {{"-P", "0x4d2"}, preview},
        {{"/p", "0"}, "kavrin: preview: \"0\" is no window handle\n"},
        {{"/a", "1234"}, ""},
        {{"/s"}, ""},
        {{"-S"}, ""},
        {{"/s", dir + "/run"}, ""},
        {{dir + "/run", "-s"}, ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string vars = dir + "/vars" + std::to_string(i++) + ".json";
        std::vector<std::string> args = {"--headless", "--frames", "5", "--dump-vars", vars};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        SCOPED_TRACE(::testing::PrintToString(c.switches));
        ProgramResult r = RunProgram(saver, args);
        EXPECT_EQ(r.status, 0) << r.err;
        const bool runs = (c.switches.size() == 1 && (c.switches[0] == "/s" || c.switches[0] == "-S")) ||
                          (c.switches.size() == 2 && (c.switches[0] == "/s" || c.switches[1] == "-s"));
        if (runs) {
            // The title ran its frames, full screen.
            EXPECT_NE(ReadFile(vars).find("\"values\": [5]"), std::string::npos) << ReadFile(vars) << r.err;
        } else {
            EXPECT_EQ(r.err, c.says);
            EXPECT_FALSE(fs::exists(vars));
        }
    }
}

// The preview window gets the picture of the program's block, top row first.
TEST(ScreenSaver, PreviewShowsThePictureOfTheProgram) {
    const std::string dir = MakeTempDir("saver_preview");
    const std::string saver = MakeSaver(dir);
    auto engine = MakeHeadlessEngine();
    engine->paths.exePath = saver;
    // This test program's own record is not the saver's: take the one the saver carries.
    const std::string program = ReadFile(saver);
    size_t record = 0;
    ASSERT_TRUE(FindResourceRecord(program, record));
    engine->options.resourceValueOverride = ResourceRecordValueAt(program, record);
    DetectAppendedData(*engine);
    ASSERT_TRUE(engine->paths.screenSaverMode);
    engine->paths.commandArgs[1] = "/p";
    engine->paths.commandArgs[2] = "77";
    engine->paths.commandArgCount = 2;
    EXPECT_TRUE(HandleScreenSaverArguments(*engine));
    const auto& requests = Headless(*engine).PreviewRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].window, 77u);
    ASSERT_EQ(requests[0].width, kPreviewWidth);
    ASSERT_EQ(requests[0].height, kPreviewHeight);
    for (int y = 0; y < kPreviewHeight; ++y)
        for (int x = 0; x < kPreviewWidth; ++x)
            EXPECT_EQ(requests[0].pixels[static_cast<size_t>(y) * kPreviewWidth + x], 0xFF000000u | PreviewColour(x, y));
}

// Without a preview picture a program is no screen saver, and a screen-saver switch is bad use.
TEST(ScreenSaver, OtherProgramsRefuseTheSwitches) {
    const std::string dir = MakeTempDir("saver_refused");
    const std::string bundled = MakeSaver(dir, false);
    for (const std::string& program : {bundled, BinaryDir() + "/kavrin"})
        for (const char* word : {"/s", "-c", "/P"}) {
            ProgramResult r = RunProgram(program, {"--headless", word, dir});
            EXPECT_EQ(r.status, 2) << program << " " << word;
            EXPECT_NE(r.err.find(std::string(word) + " is a screen-saver switch"), std::string::npos) << r.err;
        }
}

// Starts a program in the background with the display set, its output into `outPath`; it ends itself after
// `limitSeconds` whatever happens.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& display,
            const std::string& outPath, unsigned limitSeconds = 60) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        UseSanitizerSettings();
        if (!std::freopen(outPath.c_str(), "wb", stdout) || !std::freopen(outPath.c_str(), "ab", stderr)) ::_exit(127);
        ::alarm(limitSeconds);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits up to `seconds` for the process to end; its exit status, or -1 when it is still running.
int WaitForExit(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// The whole way on an X desktop: the settings' preview window (here xev's) shows the picture at its top left,
// the rest black, and the saver ends when that window is destroyed.
TEST(ScreenSaver, PreviewDrawsIntoTheSettingsWindowUnderX) {
    const std::string missing = VirtualDisplay::MissingTool();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed; run tools/setup";
    if (!OnPath("xev")) GTEST_SKIP() << "xev is not installed; run tools/setup";
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    const std::string dir = MakeTempDir("saver_x11");
    const std::string saver = MakeSaver(dir);

    // xev's window stands in for the preview window; with exposure events only it leaves its children alone
    // (its default mask would redirect their mapping to itself).
    constexpr int kWidth = 120, kHeight = 90;  // xev keeps room for its own 50 x 50 child
    const pid_t xev = Spawn("xev", {"-event", "expose", "-geometry", std::to_string(kWidth) + "x" +
                                                                        std::to_string(kHeight) + "+10+10"},
                            display.Name(), dir + "/xev.out");
    unsigned long window = 0;
    for (int i = 0; i < 200 && window == 0; ++i) {
        const std::string out = ReadFile(dir + "/xev.out");
        const size_t at = out.find("Outer window is 0x");
        if (at != std::string::npos) window = std::stoul(out.substr(at + 16), nullptr, 16);
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(window, 0u) << ReadFile(dir + "/xev.out");

    const pid_t preview = Spawn(saver, {"/p", std::to_string(window)}, display.Name(), dir + "/saver.out");
    // What the window shows, as RGB rows, once the picture's first pixel arrived (or the last try).
    const uint32_t first = PreviewColour(0, 0);
    std::string grab;
    for (int i = 0; i < 100; ++i) {
        CaptureOutput("DISPLAY=" + display.Name() + " import -window " + std::to_string(window) +
                      " -depth 8 rgb:" + dir + "/grab.rgb 2>&1");
        grab = ReadFile(dir + "/grab.rgb");
        if (grab.size() == kWidth * kHeight * 3 && static_cast<uint8_t>(grab[0]) == ((first >> 16) & 0xFF) &&
            static_cast<uint8_t>(grab[1]) == ((first >> 8) & 0xFF) && static_cast<uint8_t>(grab[2]) == (first & 0xFF))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(grab.size(), static_cast<size_t>(kWidth * kHeight * 3));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t expected = x < kPreviewWidth && y < kPreviewHeight ? PreviewColour(x, y) : 0;
            const size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
            const uint32_t shown = static_cast<uint32_t>(static_cast<uint8_t>(grab[at])) << 16 |
                                   static_cast<uint32_t>(static_cast<uint8_t>(grab[at + 1])) << 8 |
                                   static_cast<uint8_t>(grab[at + 2]);
            ASSERT_EQ(shown, expected) << x << "," << y;
        }

    // The settings dialog closes: its window goes, and the saver with it.
    ::kill(xev, SIGTERM);
    ::waitpid(xev, nullptr, 0);
    const int status = WaitForExit(preview, 30);
    if (status == -1) {
        ::kill(preview, SIGKILL);
        ::waitpid(preview, nullptr, 0);
    }
    EXPECT_EQ(status, 0) << ReadFile(dir + "/saver.out");
}

}  // namespace
}  // namespace kavrin::test
