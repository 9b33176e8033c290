// The clipboard shared with another X client: kavrin in a real window puts a text on the clipboard that xclip
// reads, then reads back the text that xclip puts there, two-byte characters converted both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/test_engine.h"
#include "support/virtual_display.h"

namespace kavrin::test {
namespace {

TEST(ClipboardX11, ARoundTripWithXclip) {
    if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
    if (!OnPath("xclip")) GTEST_SKIP() << "xclip is not installed; run tools/setup to test the clipboard";

    const std::string dir = MakeTempDir("clipboard_x11");
    // The title waits until the clipboard holds xclip's text, then ends.
    WriteFile(dir + "/src/main.ks",
              "#title \"kavrin-clipboard\"\n#window 160 40 framed\n"
              "str got\n"
              "*SYSTEM_START\n"
              "    CLIPSET do=1 text=\"kavrin 表\"\n"
              "    LOOP -1\n"
              "        CLIPGET do=1 var=got\n"
              "        IF got == \"xclip 语\"\n"
              "            LOOPBREAK\n"
              "        END\n"
              "        WAIT frames=5\n"
              "    LOOPEND\n"
              "    QUIT\n");
    std::filesystem::create_directories(dir + "/title");
    ProgramResult compiled = RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;

    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    display.UseForSdl();
    const std::string vars = dir + "/vars.json";
    RunningProgram window = StartProgram("kavrin", {"--dump-vars", vars, dir + "/title"}, 60);

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string pasted;
    while (std::chrono::steady_clock::now() < giveUp) {
        pasted = CaptureOutput("xclip -o -selection clipboard 2>/dev/null");
        if (pasted == "kavrin 表") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(pasted, "kavrin 表") << "xclip never read the engine's text";
    // xclip stays behind to serve its text until the display goes.
    EXPECT_EQ(std::system("printf 'xclip 语' | xclip -i -selection clipboard >/dev/null 2>&1"), 0);
    ProgramResult run = WaitForProgram(window);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadFile(vars).find(R"("values": ["xclip 语"])"), std::string::npos) << ReadFile(vars);
}

}  // namespace
}  // namespace kavrin::test
