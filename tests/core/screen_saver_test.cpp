// A program bundled with a preview picture is a screen saver: it takes the switches a desktop's screen-saver
// settings pass, with "/" or "-", in any case, before or after the title folder. Other programs refuse them.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/appended.h"
#include "core/screen_saver.h"
#include "formats/bundle.h"
#include "support/bmp24.h"
#include "support/test_engine.h"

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
    engine->exePath = saver;
    // This test program's own record is not the saver's: take the one the saver carries.
    const std::string program = ReadFile(saver);
    size_t record = 0;
    ASSERT_TRUE(FindResourceRecord(program, record));
    engine->options.resourceValueOverride = ResourceRecordValueAt(program, record);
    DetectAppendedData(*engine);
    ASSERT_TRUE(engine->screenSaverMode);
    engine->commandArgs[1] = "/p";
    engine->commandArgs[2] = "77";
    engine->commandArgCount = 2;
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

}  // namespace
}  // namespace kavrin::test
