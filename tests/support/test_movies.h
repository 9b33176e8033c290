// Movies made at test time by the ffmpeg program, from frames whose every pixel is known, so that decoded
// frames can be checked against the source (byte for byte for lossless codecs, by mean colour for lossy ones).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrin::test {

// True when the ffmpeg program can be run.
bool HaveFfmpeg();

// Runs ffmpeg with the given arguments (each one word; "-y -v error" are added); true on success.
bool RunFfmpeg(const std::vector<std::string>& args);

// How a pattern movie is stored.
enum class TestMovieCodec {
    RawBgra,   // AVI, uncompressed BGRA (alpha as the pattern gives it)
    RawBgr24,  // AVI, uncompressed 24-bit
    Ffv1,      // AVI, FFV1 (lossless) in BGRA
    UtVideo,   // AVI, Ut Video (lossless) in planar RGB
    PngAvi,    // AVI, PNG frames in RGB
    H264Mp4,   // MP4, H.264 (lossy), key frame every 4 frames, B-frames
    Vp9Webm,   // WebM, VP9 (lossy), key frame every 4 frames
};

// The codec by its name: raw_bgra, raw_bgr24, ffv1, utvideo, png, h264, vp9; false for another name.
bool ParseTestMovieCodec(const std::string& name, TestMovieCodec& codec);

struct TestMovieRecipe {
    TestMovieCodec codec = TestMovieCodec::RawBgr24;
    int width = 32;
    int height = 24;
    int frames = 12;
    int framesPerSecond = 10;
    bool tone = false;  // a 440 Hz sine as the sound track, as long as the pictures
    int toneChannels = 2;
};

// Pixel (x, y), y counted from the top, of frame `frame` of the pattern, as blue, green, red, alpha bytes of
// a little-endian word. Every frame has its own base colour (far from its neighbours') plus a small texture.
uint32_t PatternPixel(int frame, int x, int y);
// The base colour of a frame (the pattern without its texture, alpha 255).
uint32_t PatternBase(int frame);
// Alpha of the pattern: 255 except for the RawBgra and Ffv1 codecs, which carry a varying alpha.
bool PatternHasAlpha(TestMovieCodec codec);

// Frame `frame` of the pattern as a layer holds it: width * height words, rows bottom-up.
std::vector<uint32_t> PatternFrameBottomUp(const TestMovieRecipe& recipe, int frame);

// Writes the pattern movie to `path` (the extension should fit the codec); true on success.
bool MakePatternMovie(const std::string& path, const TestMovieRecipe& recipe);

// A video stream without a single frame (AVI).
bool MakeZeroFrameMovie(const std::string& path);
// Sound only: a short tone in an AVI.
bool MakeSoundOnlyMovie(const std::string& path);

// Mean absolute difference, over all pixels and the three colour channels, of a bottom-up BGRA frame from the
// base colour of pattern frame `frame`.
double MeanDistanceFromBase(const std::vector<uint32_t>& pixels, int frame);

}  // namespace kavrin::test
