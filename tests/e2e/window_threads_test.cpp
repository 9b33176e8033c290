// The whole engine in a real window where its threads meet the desktop: a script's box on the frame thread
// while the close confirmation is open on the main thread, the session's signals while a box waits for its
// answer, and a restart that finds the devices free. On a private X server; skips where the tools are missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_engine.h"
#include "support/virtual_display.h"

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

class WindowThreads : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
            GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
        ASSERT_TRUE(display.Start()) << "Xvfb did not start";
        display.UseForSdl();
    }

    // A title folder DIR/title compiled from `body` (the lines after "#title" and "#window").
    std::string MakeTitle(const std::string& name, const std::string& title, const std::string& body) {
        const std::string dir = MakeTempDir(name);
        WriteFile(dir + "/src/main.ks", "#title \"" + title + "\"\n#window 160 40 framed\n" + body);
        fs::create_directories(dir + "/title");
        ProgramResult compiled = RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"});
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        return dir;
    }

    // The ids of the shown windows named `name`, in the server's stacking order.
    std::vector<std::string> ShownWindows(const std::string& name) const {
        std::vector<std::string> ids;
        std::istringstream tree(CaptureOutput("DISPLAY=" + display.Name() + " xwininfo -root -children 2>/dev/null"));
        for (std::string line; std::getline(tree, line);) {
            if (line.find("\"" + name + "\"") == std::string::npos) continue;
            std::istringstream words(line);
            std::string id;
            words >> id;
            const std::string state =
                CaptureOutput("DISPLAY=" + display.Name() + " xwininfo -id " + id + " 2>/dev/null");
            if (state.find("IsViewable") != std::string::npos) ids.push_back(id);
        }
        return ids;
    }

    // The window manager's close request for window `id`.
    void Close(const std::string& id) const {
        ProgramResult sent = RunProgram("x11-close", {id}, 30);
        EXPECT_EQ(sent.status, 0) << "x11-close " << id << ": " << sent.err;
    }

    VirtualDisplay display;
};

// Asks again until `done` holds or half a minute has passed; whether it held.
bool WaitUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The close confirmation opens on the main thread while a frame still runs on the frame thread; that frame then
// opens a box of its own, which waits behind the confirmation. The confirmation is answered first (closed without
// a button: No), the script's box next. Both boxes paused the frames; once both are answered the frames go on,
// and the title ends by itself.
TEST_F(WindowThreads, ACloseConfirmationAndAScriptBoxAtOnce) {
    const std::string dir = MakeTitle("both_boxes", "kavrin-both",
                                      "#framethread 1\n"
                                      "int answer = -1\n"
                                      "int after = 0\n"
                                      "int go = 0\n"
                                      "*SYSTEM_START\n"
                                      "    WAIT frames=2\n"
                                      "    FILE path=\"data.kpf\" dest=\"looping\" copy\n"
                                      "    LOOP -1\n"
                                      "        FILEINFO file=\"go\" exist var=go\n"
                                      "        IF go == 1\n"
                                      "            LOOPBREAK\n"
                                      "        END\n"
                                      "    LOOPEND\n"
                                      "    FILE path=\"go\" dest=\"went\" copy\n"
                                      "    DIALOG caption=\"kavrin-second\" text=\"second\" result=answer\n"
                                      "    WAIT frames=1\n"
                                      "    after = 1\n"
                                      "    QUIT\n");
    ASSERT_FALSE(HasFailure());
    const std::string vars = dir + "/vars.json";
    RunningProgram run = StartProgram("kavrin", {"--dump-vars", vars, dir + "/title"}, 90);

    std::vector<std::string> shown;
    ASSERT_TRUE(WaitUntil([&] { return (shown = ShownWindows("kavrin-both")).size() == 1; }))
        << "the main window never showed";
    const std::string main = shown[0];
    // The close is asked for while the frame that waits for "go" runs.
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir + "/title/looping"); }));
    Close(main);
    std::string confirmation;
    EXPECT_TRUE(WaitUntil([&] {
        for (const std::string& id : ShownWindows("kavrin-both"))
            if (id != main) confirmation = id;
        return !confirmation.empty();
    })) << "the close confirmation never appeared";
    // The frame that was running goes on to its own box.
    WriteFile(dir + "/title/go", "go");
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir + "/title/went"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!confirmation.empty()) Close(confirmation);
    std::vector<std::string> second;
    EXPECT_TRUE(WaitUntil([&] { return !(second = ShownWindows("kavrin-second")).empty(); }))
        << "the script's box never appeared";
    if (!second.empty()) Close(second[0]);

    ProgramResult result = WaitForProgram(run);
    EXPECT_EQ(result.status, 0) << "the frames never went on after both boxes: " << result.err;
    const std::string dump = ReadFile(vars);
    EXPECT_NE(dump.find(R"("1000": {"type": "int", "dims": [], "values": [1]})"), std::string::npos) << dump;
    EXPECT_NE(dump.find(R"("1001": {"type": "int", "dims": [], "values": [1]})"), std::string::npos) << dump;
}

// The session's signals end a run at once while a box waits for the player: a script's box, the error dialog, and
// the close confirmation while the frame thread goes on replacing a save file. The run ends as by the signal
// itself, and the save is as one complete replacement left it (the same bytes as a run that saved once).
TEST_F(WindowThreads, SignalsEndARunWhoseBoxIsOpen) {
    struct Case {
        const char* name;
        int signal;
        bool closeFirst;  // the box is the close confirmation
        const char* body;
    };
    const Case cases[] = {
        {"script_box", SIGTERM, false,
         "*SYSTEM_START\n"
         "    WAIT frames=2\n"
         "    DIALOG caption=\"kavrin-ask\" text=\"ask\"\n"
         "    QUIT\n"},
        {"error_dialog", SIGHUP, false,
         "*SYSTEM_START\n"
         "    WAIT frames=2\n"
         "    LAYER name=\"bg\" no=1 file=\"missing\"\n"
         "    QUIT\n"},
        {"close_while_saving", SIGINT, true,
         "#framethread 1\n"
         "int big[50000] = 7\n"
         "*SYSTEM_START\n"
         "    WAIT frames=2\n"
         "    LOOP -1\n"
         "        SAVE file=\"game\" slot=1 var=big\n"
         "    LOOPEND\n"},
    };
    // What one SAVE of the saving title writes.
    const std::string reference = MakeTitle("signal_reference", "kavrin-reference",
                                            "int big[50000] = 7\n*SYSTEM_START\n    SAVE file=\"game\" slot=1 var=big\n"
                                            "    QUIT\n");
    ASSERT_EQ(RunProgram("kavrin", {"--headless", "--frames", "5", reference + "/title"}).status, 0);
    const std::string saved = ReadFile(reference + "/title/save/game.sd");
    ASSERT_FALSE(saved.empty());

    // The named windows viewable on the display now.
    auto ViewableWindows = [&] {
        std::set<std::string> ids;
        const std::string all = CaptureOutput("DISPLAY=" + display.Name() + " xwininfo -root -children 2>&1");
        std::istringstream lines(all);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string id;
            words >> id;
            if (id.rfind("0x", 0) != 0 || line.find("(has no name)") != std::string::npos) continue;
            if (CaptureOutput("DISPLAY=" + display.Name() + " xwininfo -id " + id + " 2>/dev/null")
                    .find("IsViewable") != std::string::npos)
                ids.insert(id);
        }
        return ids;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = std::string("kavrin-") + c.name;
        const std::string dir = MakeTitle(c.name, title, c.body);
        // Windows that were there before the run (an earlier run's, for a moment after it ended) are not its box.
        const std::set<std::string> before = ViewableWindows();
        RunningProgram run = StartProgram("kavrin", {dir + "/title"}, 60);
        std::vector<std::string> shown;
        ASSERT_TRUE(WaitUntil([&] { return (shown = ShownWindows(title)).size() == 1; }))
            << "the main window never showed";
        const std::string main = shown[0];
        if (c.closeFirst) {
            EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir + "/title/save/game.sd"); })) << "no save was made";
            Close(main);
        }
        // Any window the run shows but the main one is the box.
        EXPECT_TRUE(WaitUntil([&] {
            for (const std::string& id : ViewableWindows())
                if (id != main && !before.count(id)) return true;
            return false;
        })) << "the box never appeared";
        ::kill(run.pid, c.signal);
        ProgramResult result = WaitForProgram(run);
        EXPECT_EQ(result.status, 128 + c.signal) << "the run did not end by the signal: " << result.err;
        if (c.closeFirst) {
            EXPECT_TRUE(ReadFile(dir + "/title/save/game.sd") == saved) << "the save is damaged";
        }
    }
}

}  // namespace
}  // namespace kavrin::test
