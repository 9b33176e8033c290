// WAV images: the RIFF walk and its error numbers, compressed encodings converted once, damaged files refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sound/wave_file.h"
#include "sound_measure.h"
#include "support/test_engine.h"
#include "support/virtual_display.h"

namespace kavrin {
namespace {

// Copies the characters of a string into a byte vector, the form OpenWaveImage takes.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Overwrites four bytes at `at` with `v`, least significant byte first, as RIFF stores numbers;
// the string must already hold at least at + 4 bytes. For 0x12345678 it writes 78 56 34 12.
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A 0.1 s stereo tone: 44 header bytes, fmt at 12 (body 20..36), data header at 36, samples from 44.
std::string GoodWave() { return test::ToneWave({{1000, 100}}); }

// 0.1 s of stereo with blockAlign 4 at 44100 Hz is 4410 frames, or 17640 bytes, found right after
// the 44-byte header and used where they lie.
TEST(WaveFile, PlainPcmIsUsedInPlace) {
    std::vector<uint8_t> image = Bytes(GoodWave());
    WaveLayout layout;
    ASSERT_EQ(OpenWaveImage(image, layout), 0);
    EXPECT_EQ(layout.format.channels, 2);
    EXPECT_EQ(layout.format.sampleRate, 44100u);
    EXPECT_EQ(layout.format.blockAlign, 4);
    EXPECT_EQ(layout.dataOffset, 44u);
    EXPECT_EQ(layout.dataLength, 17640u);
    EXPECT_EQ(layout.duration, 100);
}

// Each case damages one field of a copy of the good image and expects its error number; "short"
// and "not RIFF" share one number, as do the two bad formats.
TEST(WaveFile, DamagedImagesGiveTheirNumbers) {
    const std::string good = GoodWave();
    struct Case {
        const char* what;
        std::string bytes;
        int error;
    };
    std::string notRiff = good, notWave = good, noFmt = good, noData = good, longFmt = good, shortFmt = good,
                threeChannels = good, zeroRate = good, unknownTag = good;
    // Offsets follow the layout of GoodWave: 0 is the RIFF tag, 8 the form type, 12 the format
    // chunk id, 16 its size and 36 the data chunk id.
    notRiff.replace(0, 4, "RIFX");
    notWave.replace(8, 4, "AVI ");
    noFmt.replace(12, 4, "junk");
    noData.replace(36, 4, "tail");
    // A format chunk size of 0x7FFFFFF0 carries the chunk far past the end of the image.
    Put32(longFmt, 16, 0x7FFFFFF0);
    // A 12-byte format chunk followed by the data chunk.
    shortFmt = good.substr(0, 16) + std::string("\x0c\0\0\0", 4) + good.substr(20, 12) + good.substr(36);
    // Byte 22 is the low byte of the channel count, which follows the 2-byte format tag at 20.
    threeChannels[22] = 3;
    // The sample rate is the 32-bit field at 24.
    Put32(zeroRate, 24, 0);
    unknownTag[20] = 0x55;  // MPEG layer 3
    const std::vector<Case> cases = {
        {"empty", "", 10030},
        {"short", "RIFF", 10040},
        {"not RIFF", notRiff, 10040},
        {"not WAVE", notWave, 10050},
        {"first chunk not fmt", noFmt, 10060},
        {"fmt past the end", longFmt, 10080},
        {"no data", noData, 10070},
        {"PCM fmt under 14 bytes", shortFmt, 10090},
        {"three channels", threeChannels, 10560},
        {"rate 0", zeroRate, 10560},
        {"unknown encoding", unknownTag, 10200},
    };
    // The case's name is printed with any failure.
    for (const Case& c : cases) {
        std::vector<uint8_t> image = Bytes(c.bytes);
        WaveLayout layout;
        EXPECT_EQ(OpenWaveImage(image, layout), c.error) << c.what;
    }
}

// The data size claims 0xFFFFFFFF bytes, but only 17640 − 3 = 17637 sample bytes remain; whole
// 4-byte frames of those give 4409 × 4 = 17636.
TEST(WaveFile, DataLongerThanTheFileHoldsWhatIsThere) {
    std::string wave = GoodWave();
    Put32(wave, 40, 0xFFFFFFFF);
    wave.resize(wave.size() - 3);  // and not a whole frame at the end
    std::vector<uint8_t> image = Bytes(wave);
    WaveLayout layout;
    ASSERT_EQ(OpenWaveImage(image, layout), 0);
    EXPECT_EQ(layout.dataLength, 17636u);
}

// Found by fuzzing: a compressed file whose data chunk claims gigabytes made the decoder allocate them.
TEST(WaveFile, CompressedDataLongerThanTheFileHoldsWhatIsThere) {
    // "...." holds the place of the RIFF size patched below. A 16-byte format chunk follows for
    // mono 32-bit float at 8000 Hz, with 32000 bytes a second and 4 per frame. The data chunk's
    // size then far exceeds the 400 bytes of samples that follow it.
    std::string wave = "RIFF....WAVEfmt ";
    // Appends the low `bytes` bytes of `v`, least significant first.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wave += static_cast<char>(v >> (8 * i));
    };
    put(16, 4);
    put(3, 2);  // 32-bit float
    put(1, 2);
    put(8000, 4);
    put(32000, 4);
    put(4, 2);
    put(32, 2);
    wave += "data";
    put(0xBF310640u, 4);
    for (int i = 0; i < 100; ++i) {
        float f = 0.25f;
        uint32_t bits;
        // memcpy takes the float's bit pattern without breaking aliasing rules.
        std::memcpy(&bits, &f, 4);
        put(bits, 4);
    }
    // The RIFF size counts everything after its own tag and size, 8 bytes.
    Put32(wave, 4, static_cast<uint32_t>(wave.size() - 8));
    std::vector<uint8_t> image = Bytes(wave);
    WaveLayout layout;
    ASSERT_EQ(OpenWaveImage(image, layout), 0);
    EXPECT_EQ(layout.format.bitsPerSample, 16);
    // Only the 100 samples present are converted, into 2 bytes each; 0.25 of full scale is 8192,
    // read as the first little-endian sample at the start of the image.
    ASSERT_EQ(layout.dataLength, 200u);
    EXPECT_EQ(image[0] | (image[1] << 8), 8192);
}

// Each prefix from 0 to 59 bytes cuts the header, the data header or the first 16 sample bytes. It
// must either fail with one of the error numbers or open with its data wholly inside what is left.
TEST(WaveFile, EveryCutOfAFileIsRefusedOrOpened) {
    const std::string good = GoodWave();
    for (size_t n = 0; n < 60; ++n) {
        std::vector<uint8_t> image = Bytes(good.substr(0, n));
        WaveLayout layout;
        const int result = OpenWaveImage(image, layout);
        if (result == 0) {
            EXPECT_LE(layout.dataOffset + layout.dataLength, image.size());
        } else {
            EXPECT_GE(result, 10030) << n;
        }
    }
}

TEST(WaveFile, SilentClipIsTenMillisecondsOfStereo) {
    std::vector<uint8_t> image = SilentClip();
    ASSERT_EQ(image.size(), 1930u);
    WaveLayout layout;
    ASSERT_EQ(OpenWaveImage(image, layout), 0);
    EXPECT_EQ(layout.format.channels, 2);
    EXPECT_EQ(layout.format.bitsPerSample, 16);
    // 1872 bytes of 16-bit stereo are 468 frames.
    EXPECT_EQ(layout.dataLength, 1872u);
    EXPECT_EQ(layout.duration, 10);
}

// Compressed encodings made by sox, converted here, match sox's own decoding to 16-bit PCM.
TEST(WaveFile, CompressedEncodingsBecomePcm) {
    // sox both makes the encoded files and decodes the reference, so the test is skipped without
    // it.
    if (!test::OnPath("sox")) GTEST_SKIP() << "sox is not installed; run tools/setup";
    struct Encoding {
        const char* name;
        const char* bits;
        double tolerance;  // the ADPCM decoders round their predictions differently
    };
    // Tolerances are in 16-bit sample steps: 1 for the table and float encodings, 128 for the two
    // ADPCM ones.
    for (const Encoding e : {Encoding{"a-law", "8", 1}, {"u-law", "8", 1}, {"ima-adpcm", "4", 128},
                             {"ms-adpcm", "4", 128}, {"floating-point", "32", 1}}) {
        const char* encoding = e.name;
        const std::string dir = test::MakeTempDir(std::string("wave_") + encoding);
        // sox makes half a second of a 440 Hz sine at half volume, stereo at 22050 Hz, in the
        // encoding under test.
        ASSERT_EQ(test::RunProgram("/usr/bin/env", {"sox", "-n", "-r", "22050", "-c", "2", "-e", encoding, "-b", e.bits,
                                                    dir + "/in.wav", "synth", "0.5", "sine", "440", "vol", "0.5"})
                      .status,
                  0);
        // sox's own decoding of the same file to 16-bit signed PCM is the reference.
        ASSERT_EQ(test::RunProgram("/usr/bin/env", {"sox", dir + "/in.wav", "-e", "signed-integer", "-b", "16", dir + "/ref.wav"}).status,
                  0);
        const test::Pcm reference = test::ReadWave(dir + "/ref.wav");
        std::vector<uint8_t> image = Bytes(test::ReadFile(dir + "/in.wav"));
        WaveLayout layout;
        ASSERT_EQ(OpenWaveImage(image, layout), 0) << encoding;
        EXPECT_EQ(layout.format.bitsPerSample, 16) << encoding;
        EXPECT_EQ(layout.format.channels, 2) << encoding;
        EXPECT_EQ(layout.format.sampleRate, 22050u) << encoding;
        // Converted samples are written at the start of the image, so the data offset becomes 0.
        EXPECT_EQ(layout.dataOffset, 0u);
        // dataLength / 2 counts 16-bit samples; up to 8 fewer than the reference are allowed.
        ASSERT_GE(layout.dataLength / 2, reference.samples.size() - 8) << encoding;
        // Decoders may differ by a rounding step; the waveform is the same.
        double worst = 0;
        // Compares only as many samples as both hold.
        for (size_t i = 0; i < reference.samples.size() && i < layout.dataLength / 2; ++i) {
            // Rebuilds each sample from two bytes, low byte first.
            const int16_t v = static_cast<int16_t>(image[2 * i] | (image[2 * i + 1] << 8));
            worst = std::max(worst, std::fabs(static_cast<double>(v) - reference.samples[i]));
        }
        EXPECT_LE(worst, e.tolerance) << encoding;
        // 0.5 s is 500 ms, with 10 ms allowed either way.
        EXPECT_NEAR(layout.duration, 500, 10) << encoding;
    }
}

}  // namespace
}  // namespace kavrin
