// The SDL path end to end: the whole engine in a window under Xvfb, its sound through SDL's own audio device in
// the mode that writes the device's output to a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "sound_measure.h"
#include "support/test_engine.h"
#include "support/virtual_display.h"

namespace kavrin::test {
namespace {

TEST(SdlAudio, TheDeviceGetsTheSoundThatPlays) {
    if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    const std::string dir = MakeTempDir("sdl_audio");
    display.UseForSdl();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (dir + "/device.raw").c_str(), 1);
    WriteFile(dir + "/src/main.ks",
              "#title \"kavrin-sound\"\n#window 128 64 framed\n*SYSTEM_START\n"
              "    SOUND name=\"a\" file=\"tone\" pan=0 play=1\n    WAIT ms=1500\n    QUIT\n");
    ASSERT_EQ(RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"}).status, 0);
    WriteFile(dir + "/title/tone.wav", ToneWave({{1000, 2000}}));
    const ProgramResult run = RunProgram("kavrin", {dir + "/title"}, 60);
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_EQ(run.status, 0) << run.err;

    // The device wrote 16-bit stereo at 44.1 kHz; the tone is in it on the left side only.
    const std::string raw = ReadFile(dir + "/device.raw");
    Pcm pcm;
    pcm.rate = 44100;
    pcm.channels = 2;
    pcm.samples.resize(raw.size() / 2);
    std::memcpy(pcm.samples.data(), raw.data(), pcm.samples.size() * 2);
    const size_t start = FirstSound(pcm);
    ASSERT_LT(start, pcm.Frames()) << "the device got only silence";
    const double from = static_cast<double>(start) * 1000.0 / pcm.rate + 50;
    ASSERT_GT(pcm.Frames(), static_cast<size_t>((from + 1000) * 44.1));
    EXPECT_NEAR(Pitch(pcm, 0, from, 1000), 1000, 2);
    EXPECT_NEAR(Level(pcm, 0, from, 1000), kToneLevel, kToneLevel * 0.01);
    EXPECT_EQ(Level(pcm, 1, 0, 1e9), 0);
}

}  // namespace
}  // namespace kavrin::test
