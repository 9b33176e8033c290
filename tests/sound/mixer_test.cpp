// The shared mixer and the level conversions: gains, pan, resampling, saturation, cursors.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio_mixer.h"
#include "sound/sound_stream.h"

namespace kavrin {
namespace {

using platform::AudioMixer;
using platform::PcmFormat;

// Stereo 16-bit at the mixer's 44100 Hz, four bytes a frame.
const PcmFormat kStereo16{2, 44100, 16, 4};

// A buffer of `frames` frames whose left and right samples are f(i) and -f(i).
std::unique_ptr<platform::SoundBuffer> Ramp(AudioMixer& mixer, uint32_t frames, int16_t (*f)(uint32_t)) {
    // Four bytes a frame, so the buffer holds exactly the frames written.
    auto buffer = mixer.CreateBuffer(kStereo16, frames * 4);
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < frames; ++i)
        for (int16_t v : {f(i), static_cast<int16_t>(-f(i))}) {
            // Little-endian: the low byte, then the high byte of the sample's bit pattern.
            bytes.push_back(static_cast<uint8_t>(v));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    EXPECT_TRUE(buffer->Write(0, bytes));
    return buffer;
}

// Sample i is 10 × i, at most 9990 for 1000 frames.
int16_t Index(uint32_t i) { return static_cast<int16_t>(i * 10); }

TEST(Levels, VolumePanAndRateConversions) {
    struct Case {
        int32_t volume, hundredths;
    };
    // The level follows the square of volume/256: 40 × log10(128/256) × 100 ≈ -1204 and 40 ×
    // log10(2/256) × 100 ≈ -8428; 0 and below floor at -10000, 300 clamps to 0, and passing false
    // gives -10000 at any volume.
    for (Case c : {Case{256, 0}, {128, -1204}, {2, -8428}, {0, -10000}, {1, -9632}, {300, 0}, {-5, -10000}})
        EXPECT_EQ(VolumeHundredths(c.volume, true), c.hundredths) << c.volume;
    EXPECT_EQ(VolumeHundredths(256, false), -10000);
    // Pan 256 is centre; 128 and 384 give ∓1204 on the same squared curve, the ends give ∓10000,
    // and -1 or 513 fall back to centre.
    for (Case c : {Case{0, -10000}, {512, 10000}, {256, 0}, {128, -1204}, {384, 1204}, {-1, 0}, {513, 0}})
        EXPECT_EQ(PanHundredths(c.volume), c.hundredths) << c.volume;
    // The rate is linear in f around 256: 44100 + (f - 256) × 44100 / 512, so 0 halves it, 512
    // gives 1.5 times, 128 gives 33075, and 600 is out of range and keeps the base rate.
    for (auto [f, rate] : {std::pair{0, 22050u}, {512, 66150u}, {256, 44100u}, {600, 44100u}, {128, 33075u}})
        EXPECT_EQ(PlaybackRate(f, 44100), rate) << f;
    EXPECT_EQ(PlaybackRate(1, 11025), 5535u);  // (−255 × 5512) / 256 truncates toward zero
}

TEST(Mixer, PlaysABufferUnchangedAtItsOwnRate) {
    AudioMixer mixer(44100);
    auto buffer = Ramp(mixer, 1000, &Index);
    std::vector<int16_t> out(2 * 1500);
    mixer.Mix(out.data(), 1500);
    EXPECT_EQ(out[0], 0);  // nothing plays before Play
    buffer->Play();
    mixer.Mix(out.data(), 1500);
    for (uint32_t i = 0; i < 1500; ++i) {
        // The buffer loops, so mix frame i is buffer frame i mod 1000.
        ASSERT_EQ(out[2 * i], Index(i % 1000)) << i;  // round the loop
        ASSERT_EQ(out[2 * i + 1], -Index(i % 1000)) << i;
    }
    uint32_t play = 0, write = 0;
    ASSERT_TRUE(buffer->Cursors(play, write));
    // After 1500 frames the play cursor sits at frame 500, byte 2000, and the write cursor equals
    // it.
    EXPECT_EQ(play, 500u * 4);
    EXPECT_EQ(write, play);
}

TEST(Mixer, VolumeAndPanAreGains) {
    AudioMixer mixer(44100);
    auto buffer = Ramp(mixer, 100, [](uint32_t) -> int16_t { return 16000; });
    buffer->Play();
    std::vector<int16_t> out(2 * 10);
    // -602 hundredths is -6.02 dB, half amplitude, so 16000 becomes about 8000.
    buffer->SetVolume(-602);  // half amplitude
    mixer.Mix(out.data(), 10);
    EXPECT_NEAR(out[0], 8000, 20);
    EXPECT_NEAR(out[1], -8000, 20);
    buffer->SetVolume(0);
    buffer->SetPan(-10000);  // full left
    mixer.Mix(out.data(), 10);
    EXPECT_EQ(out[0], 16000);
    EXPECT_EQ(out[1], 0);
    // A positive pan lowers the left side by 6.02 dB while the right stays full.
    buffer->SetPan(602);  // the left side half
    mixer.Mix(out.data(), 10);
    EXPECT_NEAR(out[0], 8000, 20);
    EXPECT_EQ(out[1], -16000);
    buffer->SetVolume(-10000);
    mixer.Mix(out.data(), 10);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

TEST(Mixer, FrequencyResamplesLinearly) {
    AudioMixer mixer(44100);
    auto buffer = Ramp(mixer, 1000, &Index);
    buffer->SetFrequency(22050);
    buffer->Play();
    std::vector<int16_t> out(2 * 100);
    mixer.Mix(out.data(), 100);
    // At half the rate each output frame advances half an input frame; interpolating between
    // samples 10 × k gives 5 × i, and 100 frames leave the cursor at input frame 50, byte 200.
    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(out[2 * i], static_cast<int16_t>(i * 5)) << i;
    uint32_t play = 0, write = 0;
    buffer->Cursors(play, write);
    EXPECT_EQ(play, 50u * 4);
    buffer->SetFrequency(66150);
    mixer.Mix(out.data(), 2);
    // At 66150 each step is 1.5 input frames: from frame 50 the outputs are 500, then frame 51.5
    // interpolated to 515.
    EXPECT_EQ(out[0], 500);
    EXPECT_EQ(out[2], 515);
}

TEST(Mixer, SumsSaturateAndEightBitMonoIsCentred) {
    AudioMixer mixer(44100);
    // Two 30000 samples plus the mono buffer exceed the 16-bit range, so the sum clamps to 32767
    // and -32768.
    auto a = Ramp(mixer, 10, [](uint32_t) -> int16_t { return 30000; });
    auto b = Ramp(mixer, 10, [](uint32_t) -> int16_t { return 30000; });
    auto mono = mixer.CreateBuffer(PcmFormat{1, 44100, 8, 1}, 10);
    ASSERT_TRUE(mono);
    // Eight-bit samples centre on 0x80, so 0x80 + 10 is +10, scaled by 256 to 2560 and copied to
    // both output channels.
    std::vector<uint8_t> bytes(10, 0x80 + 10);
    mono->Write(0, bytes);
    a->Play();
    b->Play();
    mono->Play();
    std::vector<int16_t> out(2 * 4);
    mixer.Mix(out.data(), 4);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    // Destroying the buffers removes them from the mix, leaving only the mono one.
    a.reset();
    b.reset();
    mixer.Mix(out.data(), 4);
    EXPECT_EQ(out[0], 10 << 8);
    EXPECT_EQ(out[1], 10 << 8);
}

TEST(Mixer, WritesWrapAndRefuseWhatDoesNotFit) {
    AudioMixer mixer(44100);
    auto buffer = mixer.CreateBuffer(kStereo16, 16);
    ASSERT_TRUE(buffer);
    const std::vector<uint8_t> eight(8, 1);
    // Eight bytes at offset 12 of a 16-byte buffer wrap round to the start.
    EXPECT_TRUE(buffer->Write(12, eight));  // 4 bytes at the end, 4 at the start
    // Offset 16, the buffer size, is refused, as is a 17-byte write longer than the buffer.
    EXPECT_FALSE(buffer->Write(16, eight));
    EXPECT_FALSE(buffer->Write(0, std::vector<uint8_t>(17, 0)));
    // 18 bytes is not a multiple of the four-byte frame.
    EXPECT_FALSE(mixer.CreateBuffer(kStereo16, 18));                 // not whole frames
    EXPECT_FALSE(mixer.CreateBuffer(PcmFormat{6, 44100, 16, 12}, 120));  // more channels than two
}

}  // namespace
}  // namespace kavrin
