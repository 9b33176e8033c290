// A sound that cannot be read, in a real window: kavrin on a private X server with SDL's audio device finds a
// sound whose pack entry is damaged beyond repair. The read fails on the sound thread; the error dialog and
// then the sound engine's own box must reach the screen and be answered, and the run must end with status 1,
// as the same title does headless. With frames on the main thread and on their own thread.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formats/pack_format.h"
#include "sound_measure.h"
#include "support/test_engine.h"
#include "support/virtual_display.h"

namespace kavrin::test {
namespace {

// A pack with "hit.wav" (a quarter second of noise, which no compression shrinks much) whose stored bytes are
// changed in two recovery blocks: no repair can rebuild both.
std::string DamagedSoundPack() {
    Pcm noise;
    noise.rate = 44100;
    noise.channels = 2;
    std::mt19937 random(7);
    for (int i = 0; i < 2 * 11025; ++i) noise.samples.push_back(static_cast<int16_t>(random()));
    const std::string wave = WaveBytes(noise);
    std::string pack = WritePack({{"hit.wav", std::vector<uint8_t>(wave.begin(), wave.end())}});
    std::vector<uint8_t> bytes(pack.begin(), pack.end());
    PackReader reader;
    if (!reader.Open(bytes) || reader.Entries().size() != 1) return {};
    const PackEntry& entry = reader.Entries()[0];
    if (entry.storedSize < 3 * kRecoveryBlockSize) return {};
    for (size_t at : {size_t{100}, size_t{entry.storedSize} - 100})
        pack[entry.offset + at] = static_cast<char>(pack[entry.offset + at] ^ 0x5A);
    return pack;
}

class SoundWindow : public ::testing::TestWithParam<int> {};

TEST_P(SoundWindow, ADamagedSoundShowsItsErrorAndEndsTheRun) {
    if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed; run tools/setup";
    const std::string dir = MakeTempDir("sound_window_" + std::to_string(GetParam()));
    WriteFile(dir + "/src/main.ks", "#title \"kavrin-damaged-sound\"\n#window 128 64 framed\n#framethread " +
                                        std::to_string(GetParam()) +
                                        "\n*SYSTEM_START\n"
                                        "    SOUND name=\"se\" file=\"hit\" play=1\n"
                                        "*idle\n    WAIT frames=1\n    GOTO *idle\n");
    ASSERT_EQ(RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"}).status, 0);
    const std::string pack = DamagedSoundPack();
    ASSERT_FALSE(pack.empty());
    WriteFile(dir + "/title/sound.kpf", pack);

    const ProgramResult headless = RunProgram("kavrin", {"--headless", "--frames", "100", dir + "/title"}, 60);
    EXPECT_EQ(headless.status, 1) << headless.err;
    EXPECT_NE(headless.err.find("kavrin: error 104100:"), std::string::npos) << headless.err;

    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    display.UseForSdl();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (dir + "/device.raw").c_str(), 1);
    RunningProgram window = StartProgram("kavrin", {dir + "/title"}, 90);
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");
    // Every box is answered with Return (its default button) as it shows, until the run ends. SDL's boxes are
    // found by their caption in the window tree: they carry no class for xdotool to search by.
    const std::string x = "DISPLAY=" + display.Name() + " ";
    std::set<std::string> shown;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    siginfo_t ended{};
    while (std::chrono::steady_clock::now() < giveUp) {
        const std::string tree = CaptureOutput(x + "timeout 5 xwininfo -root -tree 2>/dev/null");
        for (const std::string caption : {"KAVRIN Debug Info.", "DEBUG Message"}) {
            const size_t at = tree.find(" \"" + caption + "\"");
            if (at == std::string::npos) continue;
            shown.insert(caption);
            const std::string id = tree.substr(tree.rfind('\n', at) + 1, at - tree.rfind('\n', at) - 1);
            CaptureOutput(x + "timeout 5 xdotool windowfocus --sync " + id + " sleep 0.2 key Return 2>&1");
        }
        ended.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(window.pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A run that hangs is ended here rather than by the alarm.
    if (!ended.si_pid) ::kill(window.pid, SIGKILL);
    const ProgramResult run = WaitForProgram(window);
    EXPECT_TRUE(shown.count("KAVRIN Debug Info.")) << "the error dialog never showed";
    EXPECT_TRUE(shown.count("DEBUG Message")) << "the sound engine's box never showed";
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("kavrin: error 104100:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("sound stopped: error 1020"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(FramesOnTheMainThreadAndOnTheFrameThread, SoundWindow, ::testing::Values(0, 1));

}  // namespace
}  // namespace kavrin::test
