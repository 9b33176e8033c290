// Sounds played by whole headless runs and measured on the --record-audio output: fades, start positions,
// play counts and loops, pan, rate, suspension with the window, for a WAV tone and the same tone as Ogg Vorbis.
#include <gtest/gtest.h>

#include <filesystem>

#include "sound_measure.h"
#include "support/test_engine.h"
#include "support/virtual_display.h"

namespace kavrin::test {
namespace {

// "tone": 2 s at 1000 Hz; "steps": 1 s at 500 Hz, then 1 s at 1000 Hz.
const std::string& Tone() {
    static const std::string bytes = ToneWave({{1000, 2000}});
    return bytes;
}
const std::string& Steps() {
    static const std::string bytes = ToneWave({{500, 1000}, {1000, 1000}});
    return bytes;
}

// The same file as Ogg Vorbis, made by the reference encoder.
std::string Encoded(const std::string& name, const std::string& wave) {
    const std::string dir = MakeTempDir("ogg_" + name);
    WriteFile(dir + "/in.wav", wave);
    const ProgramResult r = RunProgram("/usr/bin/env", {"oggenc", "-Q", "-q", "6", "-o", dir + "/out.ogg", dir + "/in.wav"});
    return r.status == 0 ? ReadFile(dir + "/out.ogg") : std::string();
}

// Each case runs with the WAV files and with the same sounds as Ogg Vorbis.
class Recorded : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (Ogg() && !OnPath("oggenc")) GTEST_SKIP() << "oggenc (vorbis-tools) is not installed; run tools/setup";
    }
    bool Ogg() const { return GetParam() == "ogg"; }
    // Lossy coding moves levels a little; the WAV tone is exact.
    double Tolerance() const { return Ogg() ? 0.06 : 0.01; }

    std::map<std::string, std::string> Files() const {
        if (!Ogg()) return {{"tone.wav", Tone()}, {"steps.wav", Steps()}};
        return {{"tone.ogg", Encoded("tone", Tone())}, {"steps.ogg", Encoded("steps", Steps())}};
    }

    SoundRun Play(const std::string& name, const std::string& body, int frames = 600,
                  const std::vector<std::string>& extra = {}) {
        const std::string source = "int t0\nint t1\nint r0\nint r1\nint r2\n*SYSTEM_START\n" + body + "    QUIT\n";
        SoundRun run = PlaySoundTitle(name + "_" + GetParam(), source, Files(), frames, extra);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("kavrin: error"), std::string::npos) << run.err;
        return run;
    }

    void ExpectNear(double level, double wanted) const {
        EXPECT_NEAR(level, wanted, wanted * Tolerance() + 1) << GetParam();
    }
};

TEST_P(Recorded, FadeInReachesFullLevelAtItsTime) {
    SoundRun run = Play("fade_in", "    SOUND name=\"bgm\" file=\"tone\" play=1 fade=500\n"
                                   "    t0 = sys.timer[0]\n    WAIT ms=1000\n");
    const double t0 = SoundRun::At(run.ints[1000]);
    const Pcm& p = run.recording;
    // The volume climbs in 20 ms steps; as a decibel curve its level at half time is about a quarter.
    EXPECT_GT(Level(p, 0, t0 + 240, 20), 0.12 * kToneLevel);
    EXPECT_LT(Level(p, 0, t0 + 240, 20), 0.35 * kToneLevel);
    EXPECT_LT(Level(p, 0, t0 + 440, 20), 0.9 * kToneLevel);
    ExpectNear(Level(p, 0, t0 + 520, 400), kToneLevel);
    EXPECT_EQ(Level(p, 0, t0 - 40, 40), 0);
}

TEST_P(Recorded, FadeOutEndsInSilenceAndReleasesTheSound) {
    SoundRun run = Play("fade_out", "    SOUND name=\"bgm\" file=\"tone\" play=1\n    WAIT ms=300\n"
                                    "    SOUND name=\"bgm\" play=0 fade=300\n    t0 = sys.timer[0]\n"
                                    "    SOUNDINFO name=\"bgm\" playing var=r0\n    WAIT ms=400\n"
                                    "    SOUNDINFO name=\"bgm\" playing var=r1\n"
                                    "    SOUNDINFO name=\"bgm\" exist var=r2\n");
    const double t0 = SoundRun::At(run.ints[1000]);
    const Pcm& p = run.recording;
    ExpectNear(Level(p, 0, t0 - 100, 100), kToneLevel);
    EXPECT_LT(Level(p, 0, t0 + 150, 20), 0.5 * kToneLevel);
    EXPECT_EQ(Level(p, 0, t0 + 340, 300), 0);
    EXPECT_EQ(run.ints[1002], 1);  // still fading just after the command
    EXPECT_EQ(run.ints[1003], 0);  // released
    EXPECT_EQ(run.ints[1004], 1);  // the sound itself stays
}

TEST_P(Recorded, NegativeStartGivesThatMuchSilenceFirst) {
    SoundRun run = Play("lead_in", "    SOUND name=\"se\" file=\"tone\" start=-300 play=1\n"
                                   "    t0 = sys.timer[0]\n    WAIT ms=600\n");
    const double t0 = SoundRun::At(run.ints[1000]);
    const Pcm& p = run.recording;
    const double begins = static_cast<double>(FirstSound(p)) * 1000.0 / p.rate;
    EXPECT_NEAR(begins - t0, 300, Ogg() ? 3 : 0.1);
    ExpectNear(Level(p, 0, t0 + 320, 200), kToneLevel);
}

TEST_P(Recorded, StartPastTheEndStartsTenMillisecondsBeforeIt) {
    SoundRun run = Play("past_end", "    SOUND name=\"se\" file=\"tone\" start=5000 count=1 play=1\n"
                                    "    t0 = sys.timer[0]\n    WAIT ms=200\n"
                                    "    SOUNDINFO name=\"se\" playing var=r0\n");
    const double t0 = SoundRun::At(run.ints[1000]);
    const Pcm& p = run.recording;
    const double heard = static_cast<double>(LastSound(p) - FirstSound(p)) * 1000.0 / p.rate;
    EXPECT_NEAR(heard, 10, Ogg() ? 3 : 0.1);
    EXPECT_NEAR(static_cast<double>(FirstSound(p)) * 1000.0 / p.rate, t0, 1);
    EXPECT_EQ(run.ints[1002], 0);
}

TEST_P(Recorded, PlayCountOnePlaysOnceAndStops) {
    SoundRun run = Play("count_1", "    SOUND name=\"se\" file=\"steps\" count=1 play=1\n"
                                   "    t0 = sys.timer[0]\n    WAIT ms=3000\n"
                                   "    SOUNDINFO name=\"se\" playing var=r0\n    SOUNDINFO name=\"se\" passes var=r1\n");
    const double t0 = SoundRun::At(run.ints[1000]);
    const Pcm& p = run.recording;
    EXPECT_NEAR(Pitch(p, 0, t0 + 100, 800), 500, 2);
    EXPECT_NEAR(Pitch(p, 0, t0 + 1100, 800), 1000, 2);
    EXPECT_EQ(Level(p, 0, t0 + 2050, 900), 0);
    EXPECT_EQ(run.ints[1002], 0);
    EXPECT_EQ(run.ints[1003], 1);
}

TEST_P(Recorded, PlayCountZeroLoopsFromTheLoopPoint) {
    SoundRun run = Play("count_0", "    SOUND name=\"bgm\" file=\"steps\" count=0 loop=1000 play=1\n"
                                   "    t0 = sys.timer[0]\n    WAIT ms=4500\n"
                                   "    SOUNDINFO name=\"bgm\" playing var=r0\n", 900);
    const double t0 = SoundRun::At(run.ints[1000]);
    const Pcm& p = run.recording;
    EXPECT_NEAR(Pitch(p, 0, t0 + 100, 800), 500, 2);
    // After the first pass only the part behind the loop point comes round again.
    for (double at : {1100.0, 2100.0, 3100.0, 4100.0}) {
        EXPECT_NEAR(Pitch(p, 0, t0 + at, 300), 1000, 3) << at;
        ExpectNear(Level(p, 0, t0 + at, 300), kToneLevel);
    }
    EXPECT_EQ(run.ints[1002], 1);
}

TEST_P(Recorded, PanSilencesOneSide) {
    for (int pan : {0, 512}) {
        SoundRun run = Play("pan_" + std::to_string(pan), "    SOUND name=\"se\" file=\"tone\" pan=" +
                                                              std::to_string(pan) +
                                                              " play=1\n    t0 = sys.timer[0]\n    WAIT ms=500\n");
        const double t0 = SoundRun::At(run.ints[1000]);
        const int heard = pan == 0 ? 0 : 1;
        ExpectNear(Level(run.recording, heard, t0 + 50, 400), kToneLevel);
        EXPECT_EQ(Level(run.recording, 1 - heard, t0, 500), 0) << pan;
    }
}

TEST_P(Recorded, FrequencyChangesTheSpeed) {
    for (auto [frequency, pitch] : {std::pair{0, 500.0}, std::pair{512, 1500.0}, std::pair{256, 1000.0}}) {
        SoundRun run =
            Play("rate_" + std::to_string(frequency),
                 "    SOUND name=\"se\" file=\"steps\" freq=" + std::to_string(frequency) +
                     " count=1 play=1\n    t0 = sys.timer[0]\n    WAIT ms=4500\n", 900);
        const double t0 = SoundRun::At(run.ints[1000]);
        const Pcm& p = run.recording;
        EXPECT_NEAR(Pitch(p, 0, t0 + 100, 300), pitch / 2, pitch / 200) << frequency;
        // The whole sound takes 2 s at the natural rate.
        const double length = static_cast<double>(LastSound(p)) * 1000.0 / p.rate - t0;
        EXPECT_NEAR(length, 2000.0 * 1000.0 / pitch, 15) << frequency;
    }
}

TEST_P(Recorded, InactiveWindowSilencesAndResumesWhereItWas) {
    // The window loses the focus at frame 30 (0.5 s) and gets it back at frame 150.
    SoundRun run = Play("inactive",
                        // BACKGROUND counts only once the window is active, after the first frame.
                        "    WAIT frames=2\n    BACKGROUND inactive=0\n"
                        "    SOUND name=\"bgm\" file=\"steps\" count=1 play=1\n"
                        "    t0 = sys.timer[0]\n    WAIT frames=300\n    t1 = sys.timer[0]\n",
                        600, {"@input 30 activate 0\n150 activate 1\n"});
    const double t0 = SoundRun::At(run.ints[1000]);
    const Pcm& p = run.recording;
    // Find the pause: the first long silence after the start.
    const size_t start = FirstSound(p);
    size_t pauseFrom = 0, pauseTo = 0;
    for (size_t f = start, quiet = 0; f < p.Frames(); ++f) {
        quiet = p.samples[f * 2] == 0 && p.samples[f * 2 + 1] == 0 ? quiet + 1 : 0;
        if (quiet == 441 && !pauseFrom) pauseFrom = f - 440;
        if (pauseFrom && quiet == 0) {
            pauseTo = f;
            break;
        }
    }
    ASSERT_GT(pauseFrom, start);
    ASSERT_GT(pauseTo, pauseFrom);
    const double before = static_cast<double>(pauseFrom - start) * 1000.0 / p.rate;
    const double after = static_cast<double>(pauseTo) * 1000.0 / p.rate;
    EXPECT_GT(static_cast<double>(pauseTo - pauseFrom) * 1000.0 / p.rate, 1500);
    EXPECT_NEAR(before, 500 - t0, 60);
    // It goes on with the low tone it stopped in, which lasts until the first second of the sound is complete.
    EXPECT_NEAR(Pitch(p, 0, after + 20, 200), 500, 3);
    const double lowLeft = 1000 - before;
    EXPECT_NEAR(Pitch(p, 0, after + lowLeft + 50, 300), 1000, 3);
    EXPECT_LT(Pitch(p, 0, after + lowLeft - 250, 200), 510);
}

INSTANTIATE_TEST_SUITE_P(WavAndOgg, Recorded, ::testing::Values("wav", "ogg"));

TEST(RecordedOgg, DecodedSamplesEqualTheReferenceDecoder) {
    if (!OnPath("oggenc") || !OnPath("oggdec")) GTEST_SKIP() << "vorbis-tools is not installed";
    const std::string dir = MakeTempDir("ogg_reference");
    WriteFile(dir + "/in.wav", Steps());
    ASSERT_EQ(RunProgram("/usr/bin/env", {"oggenc", "-Q", "-q", "3", "-o", dir + "/steps.ogg", dir + "/in.wav"}).status, 0);
    ASSERT_EQ(RunProgram("/usr/bin/env", {"oggdec", "-Q", "-b", "16", "-o", dir + "/ref.wav", dir + "/steps.ogg"}).status, 0);
    const Pcm reference = ReadWave(dir + "/ref.wav");
    SoundRun run = PlaySoundTitle("ogg_reference",
                                  "int t0\n*SYSTEM_START\n    SOUND name=\"a\" file=\"steps.ogg\" count=1 play=1\n"
                                  "    t0 = sys.timer[0]\n    WAIT ms=2500\n    QUIT\n",
                                  {{"steps.ogg", ReadFile(dir + "/steps.ogg")}}, 600);
    ASSERT_EQ(run.status, 0) << run.err;
    // Played at its own rate and full volume, the stream reaches the mix sample for sample.
    const size_t from = static_cast<size_t>(SoundRun::At(run.ints[1000]) * 44.1) * 2;
    ASSERT_GE(run.recording.samples.size(), from + reference.samples.size());
    ASSERT_EQ(reference.samples.size(), 2u * 88200u);
    const std::vector<int16_t> played(run.recording.samples.begin() + static_cast<ptrdiff_t>(from),
                                      run.recording.samples.begin() + static_cast<ptrdiff_t>(from + reference.samples.size()));
    EXPECT_TRUE(played == reference.samples);
}

TEST(RecordedOgg, ChainedStreamsStopTheSoundEngine) {
    if (!OnPath("oggenc")) GTEST_SKIP() << "vorbis-tools is not installed";
    const std::string chained = Encoded("chain_a", Tone()) + Encoded("chain_b", Steps());
    SoundRun run = PlaySoundTitle("chained",
                                  "int reached\n*SYSTEM_START\n    SOUND name=\"a\" file=\"chained.ogg\" play=1\n"
                                  "    WAIT ms=100\n    reached = 1\n    QUIT\n",
                                  {{"chained.ogg", chained}}, 600);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("message box [DEBUG Message] 複数曲連結OGGには対応していません。"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.ints[1000], 0);
}

TEST(RecordedSound, AFileThatIsNotFoundChangesNothing) {
    // Muted, limited to one play and started by a SOUND whose file is nowhere: none of it may stick to the name.
    SoundRun run = PlaySoundTitle("not_found",
                                  "int t0\nint r0\n*SYSTEM_START\n"
                                  "    SOUND name=\"se\" file=\"nothere\" audible=0 count=1 play=1\n"
                                  "    SOUND name=\"se\" file=\"tone\" play=1\n"
                                  "    t0 = sys.timer[0]\n    WAIT ms=2600\n    SOUNDINFO name=\"se\" playing var=r0\n"
                                  "    QUIT\n",
                                  {{"tone.wav", Tone()}}, 600);
    ASSERT_EQ(run.status, 0) << run.err;
    const double t0 = SoundRun::At(run.ints[1000]);
    EXPECT_NEAR(Level(run.recording, 0, t0 + 100, 1800), kToneLevel, kToneLevel * 0.01);
    // Endless: the tone comes round again after its 2 s.
    EXPECT_NEAR(Level(run.recording, 0, t0 + 2100, 400), kToneLevel, kToneLevel * 0.01);
    EXPECT_EQ(run.ints[1001], 1);
}

TEST(RecordedSound, OtherFailuresShowTheirNumber) {
    // A WAV whose format chunk is not the first: the engine stops with its number.
    std::string damaged = Tone();
    damaged.replace(12, 4, "LIST");
    SoundRun run = PlaySoundTitle("damaged",
                                  "*SYSTEM_START\n    SOUND name=\"a\" file=\"bad.wav\" play=1\n    WAIT ms=100\n"
                                  "    QUIT\n",
                                  {{"bad.wav", damaged}}, 600);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("[DEBUG Message] エラー番号：10060 サウンド関係で内部エラーが発生しました。"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace kavrin::test

namespace kavrin::test {
namespace {

TEST(RecordedSound, BackgroundWhileInactiveChangesNothing) {
    // The window loses the focus at frame 3; BACKGROUND comes after that, so scripts still run while inactive.
    SoundRun run = PlaySoundTitle("background_inactive",
                                  "int ticks\n*SYSTEM_START\n    WAIT frames=6\n    BACKGROUND inactive=0\n"
                                  "    LOOP 20\n        ticks += 1\n        WAIT frames=1\n    LOOPEND\n    QUIT\n",
                                  {}, 100, {"@input 3 activate 0\n"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.ints[1000], 20);
}

}  // namespace
}  // namespace kavrin::test
