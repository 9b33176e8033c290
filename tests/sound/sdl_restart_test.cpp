// QUIT's restart in a real window under Xvfb: the new instance finds the devices the old one held free, and
// plays its sound through SDL's audio device (in the mode that writes the device's output to a file).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sound_measure.h"
#include "support/test_engine.h"
#include "support/virtual_display.h"

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// The processes whose command line has the word `word`.
std::vector<pid_t> ProcessesWith(const std::string& word) {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = ReadFile(entry.path().string() + "/cmdline");
        size_t start = 0;
        for (size_t end; (end = line.find('\0', start)) != std::string::npos; start = end + 1)
            if (line.compare(start, end - start, word) == 0) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// The title takes a device that one process at a time may hold (a library's lock, see DLLCALL's test
// library); the first run then ends with a restart, and the second one, which finds the lock's file made, plays
// a tone and ends. The device was given back before the new instance started: the second run holds it too.
TEST(SdlRestart, TheNewInstanceFindsTheDevicesFreeAndPlays) {
    if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    const std::string dir = MakeTempDir("sdl_restart");
    display.UseForSdl();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (dir + "/device.raw").c_str(), 1);
    WriteFile(dir + "/src/main.ks",
              "#title \"kavrin-restart\"\n#window 128 64 framed\n"
              "int state = 0\n"
              "*SYSTEM_START\n"
              "    DLLCALL file=\"first\" function=\"kavrin_test_device\" text=\"device.lock\" result=state\n"
              "    IF state == 1\n"
              "        QUIT restart=1\n"
              "    END\n"
              "    SOUND name=\"a\" file=\"tone\" pan=0 play=1\n"
              "    WAIT ms=1500\n"
              "    QUIT\n");
    ASSERT_EQ(RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"}).status, 0);
    WriteFile(dir + "/title/tone.wav", ToneWave({{1000, 2000}}));
    fs::copy_file(fs::path(BinaryDir()) / "test-libraries" / "first.so", dir + "/title/first.so");

    const std::string vars = dir + "/vars.json";
    const std::string title = dir + "/title";
    const ProgramResult first = RunProgram("kavrin", {"--dump-vars", vars, title}, 60);
    EXPECT_EQ(first.status, 0) << first.err;
    // The new instance is nobody's child here: it is over once no process runs the title any more.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ProcessesWith(title).empty() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (pid_t left : ProcessesWith(title)) ::kill(left, SIGKILL);
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");

    const std::string dump = ReadFile(vars);
    EXPECT_NE(dump.find(R"("1000": {"type": "int", "dims": [], "values": [2]})"), std::string::npos)
        << "the new instance did not run, or found the device held (-1): " << dump;
    const std::string raw = ReadFile(dir + "/device.raw");
    Pcm pcm;
    pcm.rate = 44100;
    pcm.channels = 2;
    pcm.samples.resize(raw.size() / 2);
    std::memcpy(pcm.samples.data(), raw.data(), pcm.samples.size() * 2);
    const size_t start = FirstSound(pcm);
    ASSERT_LT(start, pcm.Frames()) << "the device got only silence";
    EXPECT_NEAR(Pitch(pcm, 0, static_cast<double>(start) * 1000.0 / pcm.rate + 50, 500), 1000, 2);
}

}  // namespace
}  // namespace kavrin::test
