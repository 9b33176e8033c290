/*
 * Makes movie fixtures with the ffmpeg command line and predicts what their frames should decode
 * to. MakePatternMovie writes every frame of a computed BGRA pattern to a raw file, has ffmpeg
 * encode it with the chosen codec, optionally with a 440 Hz tone, and deletes the raw file.
 * PatternFrameBottomUp gives a test the exact expected pixels of a frame. MeanDistanceFromBase
 * gives a coarser check of how far decoded pixels lie from the frame's base colour.
 */
#include "support/test_movies.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/image_magick.h"

namespace kavrin::test {

namespace {

int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// One row per codec, in the order of the names in ParseTestMovieCodec; both lists are indexed by
// the codec's value.
const char* const kCodecArgs[][4] = {
    {"-c:v", "rawvideo", "-pix_fmt", "bgra"},      {"-c:v", "rawvideo", "-pix_fmt", "bgr24"},
    {"-c:v", "ffv1", "-pix_fmt", "bgra"},          {"-c:v", "utvideo", "-pix_fmt", "gbrp"},
    {"-c:v", "png", "-pix_fmt", "rgb24"},          {"-c:v", "libx264", "-pix_fmt", "yuv420p"},
    {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p"},
};

}  // namespace

bool ParseTestMovieCodec(const std::string& name, TestMovieCodec& codec) {
    static const char* const kNames[] = {"raw_bgra", "raw_bgr24", "ffv1", "utvideo", "png", "h264", "vp9"};
    // A name's position is cast to the codec, so kNames and kCodecArgs must keep the same order.
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (name == kNames[i]) {
            codec = static_cast<TestMovieCodec>(i);
            return true;
        }
    return false;
}

bool HaveFfmpeg() {
    // Checked once per process and cached.
    static const bool present = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
    return present;
}

bool RunFfmpeg(const std::vector<std::string>& args) {
    // -nostdin stops ffmpeg reading the terminal, -y overwrites the output and -v error keeps only
    // errors; all output is discarded and success is the exit status.
    std::string line = "ffmpeg -nostdin -y -v error";
    for (const auto& a : args) line += " " + Quote(a);
    return std::system((line + " >/dev/null 2>&1").c_str()) == 0;
}

uint32_t PatternBase(int frame) {
    // Frame 0 gives blue 40, green 90 and red 20, and frame 1 gives 191, 191 and 73; each channel
    // wraps at 256.
    const uint32_t blue = (40 + frame * 151) & 0xFF, green = (90 + frame * 101) & 0xFF, red = (20 + frame * 53) & 0xFF;
    return blue | green << 8 | red << 16 | 0xFF000000u;
}

uint32_t PatternPixel(int frame, int x, int y) {
    const uint32_t base = PatternBase(frame);
    // A texture of 0..7 per channel, different for each channel and each frame: a swapped channel, a flipped
    // row or a frame off by one shows.
    const uint32_t blue = (Channel(base, 0) + ((x + frame) & 7)) & 0xFF;
    const uint32_t green = (Channel(base, 8) + ((y * 3 + frame) & 7)) & 0xFF;
    const uint32_t red = (Channel(base, 16) + ((x + y * 2) & 7)) & 0xFF;
    // Alpha runs from 255 down to 128, since the subtracted term is 0..127. Pixel (1, 0) of frame
    // 0 is blue 41, green 90, red 21 and alpha 250.
    const uint32_t alpha = (255 - ((x * 5 + y * 11 + frame * 7) & 0x7F)) & 0xFF;
    return blue | green << 8 | red << 16 | alpha << 24;
}

// Only raw BGRA and FFV1 are encoded with an alpha channel.
bool PatternHasAlpha(TestMovieCodec codec) { return codec == TestMovieCodec::RawBgra || codec == TestMovieCodec::Ffv1; }

std::vector<uint32_t> PatternFrameBottomUp(const TestMovieRecipe& recipe, int frame) {
    std::vector<uint32_t> pixels(static_cast<size_t>(recipe.width) * recipe.height);
    for (int y = 0; y < recipe.height; ++y)
        for (int x = 0; x < recipe.width; ++x) {
            uint32_t pixel = PatternPixel(frame, x, y);
            // The other codecs decode as opaque, so the expected pixel is made opaque too.
            if (!PatternHasAlpha(recipe.codec)) pixel |= 0xFF000000u;
            // Row y from the top goes to row height − 1 − y, so the bottom row comes first.
            pixels[static_cast<size_t>(recipe.height - 1 - y) * recipe.width + x] = pixel;
        }
    return pixels;
}

bool MakePatternMovie(const std::string& path, const TestMovieRecipe& recipe) {
    const std::string raw = path + ".bgra";
    {
        // Written as blue, green, red, alpha, the layout of ffmpeg's bgra input; the block closes
        // the file before ffmpeg reads it.
        std::ofstream out(raw, std::ios::binary);
        for (int f = 0; f < recipe.frames; ++f)
            for (int y = 0; y < recipe.height; ++y)
                for (int x = 0; x < recipe.width; ++x) {
                    const uint32_t pixel = PatternPixel(f, x, y);
                    const char bytes[4] = {static_cast<char>(pixel), static_cast<char>(pixel >> 8),
                                           static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 24)};
                    out.write(bytes, 4);
                }
        if (!out) return false;
    }
    const std::string size = std::to_string(recipe.width) + "x" + std::to_string(recipe.height);
    const std::string rate = std::to_string(recipe.framesPerSecond);
    std::vector<std::string> args = {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r", rate, "-i", raw};
    if (recipe.tone) {
        // The tone lasts as long as the frames: 10 frames at 5 frames a second make 2 s.
        const double seconds = static_cast<double>(recipe.frames) / recipe.framesPerSecond;
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds)});
    }
    const auto& codec = kCodecArgs[static_cast<int>(recipe.codec)];
    args.insert(args.end(), {codec[0], codec[1], codec[2], codec[3]});
    if (recipe.codec == TestMovieCodec::H264Mp4)
        args.insert(args.end(), {"-g", "4", "-bf", "2", "-preset", "veryfast", "-crf", "18"});
    if (recipe.codec == TestMovieCodec::Vp9Webm)
        args.insert(args.end(), {"-g", "4", "-crf", "20", "-b:v", "0", "-deadline", "realtime", "-cpu-used", "8"});
    if (recipe.tone) {
        const bool webm = recipe.codec == TestMovieCodec::Vp9Webm;
        const bool mp4 = recipe.codec == TestMovieCodec::H264Mp4;
        // The audio codec follows the container: Opus for VP9, AAC for H.264 and 16-bit PCM
        // otherwise.
        args.insert(args.end(), {"-c:a",
                                 webm  ? "libopus"
                                 : mp4 ? "aac"
                                       : "pcm_s16le",
                                 "-ac", std::to_string(recipe.toneChannels)});
    }
    args.push_back(path);
    const bool made = RunFfmpeg(args);
    // The raw file is removed whether or not ffmpeg succeeded.
    std::remove(raw.c_str());
    return made;
}

bool MakeZeroFrameMovie(const std::string& path) {
    // A source of red 16×16 frames, cut off at zero video frames.
    return RunFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16:r=10", "-frames:v", "0", "-c:v", "rawvideo", path});
}

bool MakeSoundOnlyMovie(const std::string& path) {
    return RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-c:a", "pcm_s16le", path});
}

double MeanDistanceFromBase(const std::vector<uint32_t>& pixels, int frame) {
    // An empty frame gives a huge distance, so any threshold fails.
    if (pixels.empty()) return 1e9;
    const uint32_t base = PatternBase(frame);
    double total = 0;
    for (uint32_t pixel : pixels)
        for (int shift : {0, 8, 16}) total += std::abs(Channel(pixel, shift) - Channel(base, shift));
    return total / (static_cast<double>(pixels.size()) * 3);
}

}  // namespace kavrin::test
