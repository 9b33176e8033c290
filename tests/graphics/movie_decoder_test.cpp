// The movie decoder against movies made by the ffmpeg program from frames whose every pixel is known.
#include "graphics/movie_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/image_magick.h"
#include "support/test_engine.h"
#include "support/test_movies.h"

namespace kavrin {
namespace {

using test::TestMovieCodec;
using test::TestMovieRecipe;

struct Made {
    std::string path;
    TestMovieRecipe recipe;
};

// Each movie is made once, when a test first needs it (ctest runs every test in a process of its own, and
// ffmpeg is slow to start).
class MovieDecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(test::MakeTempDir("movie_decoder"));
        movies_ = new std::map<TestMovieCodec, Made>;
    }
    static void TearDownTestSuite() {
        delete movies_;
        delete dir_;
        movies_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    static const Made& Movie(TestMovieCodec codec) {
        static std::mutex lock;
        std::lock_guard<std::mutex> held(lock);
        auto found = movies_->find(codec);
        if (found != movies_->end()) return found->second;
        static const char* const kNames[] = {"raw_bgra.avi", "raw_bgr24.avi", "ffv1.avi", "utvideo.avi",
                                             "png.avi",      "h264.mp4",      "vp9.webm"};
        const bool lossy = codec == TestMovieCodec::H264Mp4 || codec == TestMovieCodec::Vp9Webm;
        TestMovieRecipe recipe;
        recipe.codec = codec;
        // Odd sizes for the raw ones (row padding); even ones where the 4:2:0 codecs need them.
        recipe.width = lossy ? 64 : 37;
        recipe.height = lossy ? 48 : 21;
        recipe.tone = lossy || codec == TestMovieCodec::RawBgr24;
        Made made{*dir_ + "/" + kNames[static_cast<int>(codec)], recipe};
        EXPECT_TRUE(test::MakePatternMovie(made.path, recipe)) << "ffmpeg could not make " << made.path;
        return (*movies_)[codec] = made;
    }
    static std::unique_ptr<MovieDecoder> Open(const Made& made, bool fromMemory) {
        MovieError error = MovieError::None;
        auto movie = fromMemory ? MovieDecoder::OpenMemory(test::ReadBytes(made.path), error)
                                : MovieDecoder::OpenFile(made.path, error);
        EXPECT_EQ(error, MovieError::None) << made.path << ": " << MovieErrorText(error);
        return movie;
    }
    static std::string dir() { return *dir_; }

private:
    static std::string* dir_;
    static std::map<TestMovieCodec, Made>* movies_;
};

std::string* MovieDecoderTest::dir_ = nullptr;
std::map<TestMovieCodec, Made>* MovieDecoderTest::movies_ = nullptr;

// Lossless movies give every frame byte for byte, in any order: straight on, backwards and forwards across key
// frames, past the forward window, and again after a rewind; from a file and from memory alike.
TEST_F(MovieDecoderTest, LosslessFramesAreExactInAnyOrder) {
    for (TestMovieCodec codec : {TestMovieCodec::RawBgra, TestMovieCodec::RawBgr24, TestMovieCodec::Ffv1,
                                 TestMovieCodec::UtVideo, TestMovieCodec::PngAvi}) {
        const Made& made = Movie(codec);
        for (bool fromMemory : {false, true}) {
            SCOPED_TRACE(made.path + (fromMemory ? " from memory" : " from the file"));
            auto movie = Open(made, fromMemory);
            ASSERT_TRUE(movie);
            const MovieInfo& info = movie->Info();
            EXPECT_EQ(info.width, made.recipe.width);
            EXPECT_EQ(info.height, made.recipe.height);
            EXPECT_EQ(info.frameCount, made.recipe.frames);
            EXPECT_DOUBLE_EQ(info.framesPerSecond, made.recipe.framesPerSecond);
            EXPECT_EQ(info.durationMs, 1200);
            EXPECT_EQ(info.hasAlphaChannel, test::PatternHasAlpha(codec));
            EXPECT_EQ(info.hasAudio, made.recipe.tone);
            for (int index : {0, 1, 7, 2, 9, 10, 11, 0, 5}) {
                MovieFrame frame;
                ASSERT_EQ(movie->DecodeFrame(index, frame), MovieError::None) << "frame " << index;
                EXPECT_EQ(frame.index, index);
                EXPECT_EQ(frame.presentationMs, index * 100);
                ASSERT_TRUE(frame.pixels == test::PatternFrameBottomUp(made.recipe, index)) << "frame " << index;
            }
            ASSERT_EQ(movie->Rewind(), MovieError::None);
            MovieFrame frame;
            MovieError error = MovieError::None;
            ASSERT_TRUE(movie->NextFrame(frame, error));
            EXPECT_EQ(frame.index, 0);
            EXPECT_TRUE(frame.pixels == test::PatternFrameBottomUp(made.recipe, 0));
        }
    }
}

// Lossy movies: the frame asked for, not a neighbour (each frame's colour is far from the next one's), with the
// frame count counted where the container does not record it (WebM).
TEST_F(MovieDecoderTest, LossyFramesAreTheOnesAskedFor) {
    for (TestMovieCodec codec : {TestMovieCodec::H264Mp4, TestMovieCodec::Vp9Webm}) {
        const Made& made = Movie(codec);
        SCOPED_TRACE(made.path);
        auto movie = Open(made, codec == TestMovieCodec::Vp9Webm);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->Info().frameCount, made.recipe.frames);
        EXPECT_EQ(movie->Info().width, made.recipe.width);
        EXPECT_FALSE(movie->Info().hasAlphaChannel);
        EXPECT_TRUE(movie->Info().hasAudio);
        EXPECT_NEAR(movie->Info().durationMs, 1200, 60);
        for (int index : {7, 2, 9, 0, 11, 3, 4}) {
            MovieFrame frame;
            ASSERT_EQ(movie->DecodeFrame(index, frame), MovieError::None) << "frame " << index;
            EXPECT_EQ(frame.index, index);
            EXPECT_LT(test::MeanDistanceFromBase(frame.pixels, index), 12) << "frame " << index;
            for (uint32_t pixel : frame.pixels) ASSERT_EQ(pixel >> 24, 255u);
        }
        // From the last frame asked for on, the next ones in order, then the end.
        MovieFrame frame;
        MovieError error = MovieError::None;
        for (int index = 5; index < made.recipe.frames; ++index) {
            ASSERT_TRUE(movie->NextFrame(frame, error)) << MovieErrorText(error);
            EXPECT_EQ(frame.index, index);
            EXPECT_LT(test::MeanDistanceFromBase(frame.pixels, index), 12) << "frame " << index;
        }
        EXPECT_FALSE(movie->NextFrame(frame, error));
        EXPECT_EQ(error, MovieError::None);
    }
}

// Widths that are not a multiple of the scaler's blocks (16 pixels): every pixel of every row is the frame's,
// none is left over from another row or written past the picture.
TEST_F(MovieDecoderTest, NarrowLossyPicturesAreWholeInEveryRow) {
    for (int width : {40, 18, 64}) {
        TestMovieRecipe recipe;
        recipe.codec = TestMovieCodec::H264Mp4;
        recipe.width = width;
        recipe.height = 10;
        recipe.frames = 3;
        const std::string path = dir() + "/narrow" + std::to_string(width) + ".mp4";
        ASSERT_TRUE(test::MakePatternMovie(path, recipe));
        auto movie = Open({path, recipe}, true);
        ASSERT_TRUE(movie);
        for (int index : {0, 2, 1}) {
            MovieFrame frame;
            ASSERT_EQ(movie->DecodeFrame(index, frame), MovieError::None);
            ASSERT_EQ(frame.pixels.size(), static_cast<size_t>(width) * 10);
            const uint32_t base = test::PatternBase(index);
            for (size_t i = 0; i < frame.pixels.size(); ++i)
                for (int shift : {0, 8, 16})
                    ASSERT_LT(std::abs(static_cast<int>((frame.pixels[i] >> shift) & 0xFF) -
                                       static_cast<int>((base >> shift) & 0xFF)),
                              40)
                        << "width " << width << ", frame " << index << ", pixel " << i;
        }
    }
}

// Samples of a decoded tone: count, loudness and pitch (zero crossings of the left channel).
struct ToneFigures {
    size_t frames = 0;
    int peak = 0;
    int crossings = 0;
    int64_t firstStartMs = -1;
    int64_t largestGapMs = 0;  // between where a stretch starts and where the one before ended
};

ToneFigures ReadTone(MovieDecoder& movie, uint32_t rate, bool interleaveFrames) {
    ToneFigures figures;
    MovieSound sound;
    MovieError error = MovieError::None;
    MovieFrame frame;
    int previous = 0;
    while (movie.NextSound(rate, sound, error)) {
        if (figures.firstStartMs < 0)
            figures.firstStartMs = sound.startMs;
        else
            figures.largestGapMs =
                std::max(figures.largestGapMs,
                         std::abs(sound.startMs - (figures.firstStartMs + static_cast<int64_t>(figures.frames) * 1000 /
                                                                              static_cast<int64_t>(rate))));
        EXPECT_EQ(sound.samples.size() % 2, 0u);
        for (size_t i = 0; i + 1 < sound.samples.size(); i += 2) {
            const int left = sound.samples[i];
            EXPECT_NEAR(left, sound.samples[i + 1], 64);  // a mono tone on both sides
            figures.peak = std::max(figures.peak, std::abs(left));
            if ((previous < 0) != (left < 0)) ++figures.crossings;
            previous = left;
        }
        figures.frames += sound.samples.size() / 2;
        if (interleaveFrames) {
            MovieError frameError = MovieError::None;
            movie.NextFrame(frame, frameError);
        }
    }
    EXPECT_EQ(error, MovieError::None) << MovieErrorText(error);
    return figures;
}

// The sound comes resampled to the rate asked for, as 16-bit stereo, read beside the frames without disturbing
// them, and from the start again after a rewind.
TEST_F(MovieDecoderTest, SoundIsTheToneAtTheAskedRate) {
    for (TestMovieCodec codec : {TestMovieCodec::RawBgr24, TestMovieCodec::H264Mp4, TestMovieCodec::Vp9Webm}) {
        const Made& made = Movie(codec);
        SCOPED_TRACE(made.path);
        auto movie = Open(made, true);
        ASSERT_TRUE(movie);
        for (uint32_t rate : {22050u, 48000u}) {
            SCOPED_TRACE(rate);
            const ToneFigures figures = ReadTone(*movie, rate, true);
            // 1.2 seconds; the lossy encoders add a few milliseconds of padding.
            EXPECT_NEAR(static_cast<double>(figures.frames), 1.2 * rate, 0.06 * rate);
            EXPECT_GT(figures.peak, 2500);  // the tone is at -18 dB
            EXPECT_NEAR(figures.crossings, 2 * 440 * 1.2, 30);
            EXPECT_NEAR(static_cast<double>(figures.firstStartMs), 0, 30);
            EXPECT_LE(figures.largestGapMs, 30);  // the stretches follow on, the resampler's last one too
            ASSERT_EQ(movie->Rewind(), MovieError::None);
        }
        // The frames went on undisturbed by the sound's reads.
        MovieFrame frame;
        ASSERT_EQ(movie->DecodeFrame(3, frame), MovieError::None);
        EXPECT_LT(test::MeanDistanceFromBase(frame.pixels, 3), 12);
    }
    // A movie without sound has none to give.
    auto silent = Open(Movie(TestMovieCodec::Ffv1), false);
    ASSERT_TRUE(silent);
    MovieSound sound;
    MovieError error = MovieError::None;
    EXPECT_FALSE(silent->NextSound(44100, sound, error));
    EXPECT_EQ(error, MovieError::None);
    // A mono track plays on both sides at its own level (the tone's peak is 4096), not 3 dB down.
    TestMovieRecipe mono;
    mono.tone = true;
    mono.toneChannels = 1;
    const Made made{dir() + "/mono.avi", mono};
    ASSERT_TRUE(test::MakePatternMovie(made.path, mono));
    auto monoMovie = Open(made, false);
    ASSERT_TRUE(monoMovie);
    EXPECT_NEAR(ReadTone(*monoMovie, 44100, false).peak, 4096, 64);
}

// The offset of the first video stream format's width (BITMAPINFOHEADER after "strf") in an AVI, or 0.
size_t AviWidthOffset(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + 16 < bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "strf", 4) == 0) return i + 12;
    return 0;
}

void PutLittle32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Files that are no playable movie give their reason and no decoder.
TEST_F(MovieDecoderTest, UnplayableFilesAreRefusedWithTheirReason) {
    const std::string zero = dir() + "/zero.avi", soundOnly = dir() + "/sound_only.avi";
    ASSERT_TRUE(test::MakeZeroFrameMovie(zero));
    ASSERT_TRUE(test::MakeSoundOnlyMovie(soundOnly));
    const std::vector<uint8_t> good = test::ReadBytes(Movie(TestMovieCodec::RawBgr24).path);
    const size_t widthAt = AviWidthOffset(good);
    ASSERT_NE(widthAt, 0u);
    std::vector<uint8_t> wide = good, high = good, noWidth = good;
    PutLittle32(wide, widthAt, 8193);
    PutLittle32(high, widthAt + 4, 9000);
    PutLittle32(noWidth, widthAt, 0);
    std::vector<uint8_t> noise(4096);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
    // A concatenation list naming another file must not be followed.
    const std::string list = "ffconcat version 1.0\nfile '" + Movie(TestMovieCodec::RawBgr24).path + "'\n";

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        MovieError expected;
    } cases[] = {
        {"empty", {}, MovieError::OpenFailed},
        {"noise", noise, MovieError::OpenFailed},
        {"concat list", std::vector<uint8_t>(list.begin(), list.end()), MovieError::OpenFailed},
        {"zero frames", test::ReadBytes(zero), MovieError::NoFrames},
        {"sound only", test::ReadBytes(soundOnly), MovieError::NoVideoStream},
        {"8193 wide", wide, MovieError::TooLarge},
        {"9000 high", high, MovieError::TooLarge},
        {"0 wide", noWidth, MovieError::NoStreamInfo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieError error = MovieError::None;
        EXPECT_EQ(MovieDecoder::OpenMemory(c.bytes, error), nullptr);
        EXPECT_EQ(error, c.expected) << MovieErrorText(error);
    }
    MovieError error = MovieError::None;
    EXPECT_EQ(MovieDecoder::OpenFile(dir() + "/missing.avi", error), nullptr);
    EXPECT_EQ(error, MovieError::OpenFailed);
}

// A movie cut short or damaged inside plays what it can: frames come back or fail with an error, never more.
TEST_F(MovieDecoderTest, DamagedMoviesFailSafely) {
    for (TestMovieCodec codec : {TestMovieCodec::RawBgr24, TestMovieCodec::H264Mp4, TestMovieCodec::Vp9Webm}) {
        const std::vector<uint8_t> good = test::ReadBytes(Movie(codec).path);
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() * 2 / 3));
        std::vector<uint8_t> scrambled = good;
        for (size_t i = scrambled.size() / 3; i < scrambled.size(); i += 97) scrambled[i] ^= 0x5A;
        for (const auto* bytes : {&cut, &scrambled}) {
            MovieError error = MovieError::None;
            auto movie = MovieDecoder::OpenMemory(*bytes, error);
            if (!movie) continue;
            for (int64_t index : {int64_t{0}, movie->Info().frameCount - 1, int64_t{2}}) {
                MovieFrame frame;
                const MovieError decoded = movie->DecodeFrame(index, frame);
                if (decoded == MovieError::None) {
                    EXPECT_EQ(frame.pixels.size(), static_cast<size_t>(movie->Info().width) * movie->Info().height);
                }
            }
            MovieSound sound;
            while (movie->NextSound(44100, sound, error)) {
            }
        }
    }
    // Frame numbers outside the movie are refused.
    auto movie = Open(Movie(TestMovieCodec::RawBgr24), true);
    ASSERT_TRUE(movie);
    MovieFrame frame;
    EXPECT_NE(movie->DecodeFrame(-1, frame), MovieError::None);
    EXPECT_NE(movie->DecodeFrame(12, frame), MovieError::None);
}

// Decoders on several threads at once share nothing: each gets exactly its own movie's frames.
TEST_F(MovieDecoderTest, DecodersOnSeveralThreadsAtOnce) {
    const TestMovieCodec codecs[] = {TestMovieCodec::Ffv1, TestMovieCodec::H264Mp4, TestMovieCodec::Vp9Webm,
                                     TestMovieCodec::UtVideo};
    std::vector<std::vector<uint32_t>> alone;
    for (TestMovieCodec codec : codecs) {
        auto movie = Open(Movie(codec), false);
        ASSERT_TRUE(movie);
        MovieFrame frame;
        ASSERT_EQ(movie->DecodeFrame(9, frame), MovieError::None);
        alone.push_back(frame.pixels);
    }
    std::vector<std::vector<uint32_t>> together(std::size(codecs));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(codecs); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                MovieError error = MovieError::None;
                auto movie = MovieDecoder::OpenMemory(test::ReadBytes(Movie(codecs[i]).path), error);
                if (!movie) return;
                MovieFrame frame;
                for (int index : {3, 9}) movie->DecodeFrame(index, frame);
                MovieSound sound;
                movie->NextSound(44100, sound, error);
                together[i] = frame.pixels;
            }
        });
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < std::size(codecs); ++i) EXPECT_TRUE(together[i] == alone[i]) << Movie(codecs[i]).path;
}

}  // namespace
}  // namespace kavrin
