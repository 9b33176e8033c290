// The desktop in a real window on a private X server: the clipboard shared with another X client (xclip), and a
// script's message box answered with the Return key, which takes the box's default button.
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

// Compiles a one-file title (its lines after the "#title" and "#window" lines) into DIR/title.
void CompileTitle(const std::string& dir, const std::string& title, const std::string& body) {
    WriteFile(dir + "/src/main.ks", "#title \"" + title + "\"\n#window 160 40 framed\n" + body);
    std::filesystem::create_directories(dir + "/title");
    ProgramResult compiled = RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
}

template <typename Check>
bool WaitUntil(Check check) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(ClipboardX11, ARoundTripWithXclip) {
    if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
    if (!OnPath("xclip")) GTEST_SKIP() << "xclip is not installed; run tools/setup to test the clipboard";

    const std::string dir = MakeTempDir("clipboard_x11");
    // The title waits until the clipboard holds xclip's text, then ends.
    ASSERT_NO_FATAL_FAILURE(CompileTitle(dir, "kavrin-clipboard",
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
                                         "    QUIT\n"));

    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    display.UseForSdl();
    const std::string vars = dir + "/vars.json";
    RunningProgram window = StartProgram("kavrin", {"--dump-vars", vars, dir + "/title"}, 60);

    std::string pasted;
    EXPECT_TRUE(WaitUntil([&] {
        pasted = CaptureOutput("xclip -o -selection clipboard 2>/dev/null");
        return pasted == "kavrin 表";
    })) << "xclip never read the engine's text, only: " << pasted;
    // xclip stays behind to serve its text until the display goes.
    EXPECT_EQ(std::system("printf 'xclip 语' | xclip -i -selection clipboard >/dev/null 2>&1"), 0);
    ProgramResult run = WaitForProgram(window);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadFile(vars).find(R"("values": ["xclip 语"])"), std::string::npos) << ReadFile(vars);
}

TEST(DialogX11, ReturnTakesTheDefaultButton) {
    if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed; run tools/setup to test real windows";

    const std::string dir = MakeTempDir("dialog_x11");
    ASSERT_NO_FATAL_FAILURE(CompileTitle(
        dir, "kavrin-dialog",
        "int answer = -1\n"
        "*SYSTEM_START\n"
        "    WAIT frames=2\n"
        "    DIALOG caption=\"kavrin-question\" text=\"Save?\" yesnocancel=1 default=2 icon=2 result=answer\n"
        "    QUIT\n"));
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    display.UseForSdl();
    const std::string vars = dir + "/vars.json";
    RunningProgram window = StartProgram("kavrin", {"--dump-vars", vars, dir + "/title"}, 60);
    // xdotool does not find SDL's box by its name (it has only the UTF-8 one); xwininfo does.
    const std::string find = "xwininfo -name kavrin-question 2>/dev/null | awk '/Window id:/ {print $4}'";
    std::string box;
    const bool shown = WaitUntil([&] { return !(box = CaptureOutput(find)).empty(); });
    EXPECT_TRUE(shown) << "the message box never appeared (SDL needs the X core fonts of xfonts-base for it)";
    if (shown) {
        box.erase(box.find_last_not_of('\n') + 1);
        // The box may map before it takes keys: Return until it is gone.
        WaitUntil([&] {
            std::system(("xdotool windowfocus --sync " + box + " key Return >/dev/null 2>&1").c_str());
            return CaptureOutput(find).empty();
        });
    }
    ProgramResult run = WaitForProgram(window);
    EXPECT_EQ(run.status, 0) << run.err;
    // The second button, No, answers 2.
    EXPECT_NE(ReadFile(vars).find(R"("1000": {"type": "int", "dims": [], "values": [2]})"), std::string::npos)
        << ReadFile(vars);
}

}  // namespace
}  // namespace kavrin::test
