// The video window end to end: titles that play movies made by ffmpeg at test time, run headless (the state
// frame by frame, screenshots of the window, the recorded sound) and in a real window under Xvfb.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "sound/sound_measure.h"
#include "support/image_magick.h"
#include "support/test_engine.h"
#include "support/test_movies.h"
#include "support/virtual_display.h"

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// Every title runs at 50 frames a second, so that frame N begins exactly 20 N ms after frame 0; the movie's
// rectangle is (16, 12) to (48, 36) of a 128 × 64 client area.
constexpr int kFrameMs = 20;
constexpr int kLeft = 16, kTop = 12, kMovieWidth = 32, kMovieHeight = 24;
constexpr int kClientWidth = 128, kClientHeight = 64;

std::string TitleSource(const std::string& declarations, const std::string& body) {
    return "#title \"kavrin-video\"\n#window 128 64 framed\n" + declarations +
           "*SYSTEM_START\n    FRAMERATE fps=50\n" + body;
}

struct VideoRun {
    int status = -1;
    std::string err;
    std::string dir;
    Pcm recording;
    std::map<int, std::vector<int64_t>> ints;  // integer variables (one value or an array) by number

    std::optional<RgbaPicture> Shot(const std::string& name) const { return DecodeWithImageMagick(dir + "/" + name); }
};

// Compiles `source` into a pack, puts `files` (name → bytes) beside it and plays it headless for `frames`
// frames; `input` lines may take screenshots ("N screenshot NAME.png" is written into the run's folder).
VideoRun PlayTitle(const std::string& name, const std::string& source, const std::map<std::string, std::string>& files,
                   int frames, const std::string& input = "", const std::vector<std::string>& extra = {}) {
    VideoRun run;
    run.dir = MakeTempDir("video_" + name);
    WriteFile(run.dir + "/src/main.ks", source);
    const ProgramResult compiled = RunProgram("kscom", {"--pack", run.dir + "/title/data.kpf", run.dir + "/src"});
    if (compiled.status != 0) {
        run.err = compiled.err;
        return run;
    }
    for (const auto& [file, bytes] : files) WriteFile(run.dir + "/title/" + file, bytes);
    std::vector<std::string> args = {"--headless", "--frames", std::to_string(frames), "--record-audio",
                                     run.dir + "/out.wav", "--dump-vars", run.dir + "/vars.json", "--screenshot",
                                     run.dir + "/end.png"};
    if (!input.empty()) {
        WriteFile(run.dir + "/input.txt", std::regex_replace(input, std::regex("screenshot "), "screenshot " + run.dir + "/"));
        args.insert(args.end(), {"--input", run.dir + "/input.txt"});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(run.dir + "/title");
    const ProgramResult played = RunProgram("kavrin", args, 120);
    run.status = played.status;
    run.err = played.err;
    run.recording = ReadWave(run.dir + "/out.wav");
    const std::string vars = ReadFile(run.dir + "/vars.json");
    const std::regex entry(R"re("(\d+)": \{"type": "int", "dims": \[[\d, ]*\], "values": \[([-\d, ]*)\]\})re");
    for (std::sregex_iterator it(vars.begin(), vars.end(), entry), end; it != end; ++it) {
        std::vector<int64_t> values;
        const std::string list = (*it)[2];
        const std::regex number(R"(-?\d+)");
        for (std::sregex_iterator n(list.begin(), list.end(), number), none; n != none; ++n)
            values.push_back(std::stoll(n->str()));
        run.ints[std::stoi((*it)[1])] = values;
    }
    return run;
}

// The movie's rectangle of a screenshot as bottom-up BGRA words, as the pattern helpers take frames.
std::vector<uint32_t> MovieArea(const RgbaPicture& shot, int left = kLeft, int top = kTop) {
    std::vector<uint32_t> pixels;
    for (int y = kMovieHeight - 1; y >= 0; --y)
        for (int x = 0; x < kMovieWidth; ++x) {
            const uint32_t red = shot.At(left + x, top + y, 0), green = shot.At(left + x, top + y, 1),
                           blue = shot.At(left + x, top + y, 2);
            pixels.push_back(blue | green << 8 | red << 16 | 0xFF000000u);
        }
    return pixels;
}

std::string MovieBytes(const std::string& name, const TestMovieSpec& spec, const std::string& extension) {
    const std::string dir = MakeTempDir("movie_" + name);
    const std::string path = dir + "/movie." + extension;
    if (!MakePatternMovie(path, spec)) return "";
    return ReadFile(path);
}

// A pattern movie in another container or codec: the lossless AVI transcoded by ffmpeg.
std::string Transcoded(const std::string& name, const TestMovieSpec& spec, const std::vector<std::string>& codec,
                       const std::string& extension) {
    const std::string dir = MakeTempDir("movie_" + name);
    TestMovieSpec source = spec;
    source.codec = TestMovieCodec::RawBgr24;
    if (!MakePatternMovie(dir + "/source.avi", source)) return "";
    std::vector<std::string> args = {"-i", dir + "/source.avi"};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(dir + "/movie." + extension);
    return RunFfmpeg(args) ? ReadFile(dir + "/movie." + extension) : "";
}

class VideoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed; run tools/setup";
    }
};

// ---- Playing on the virtual clock, in every container ----

struct ContainerCase {
    const char* name;
    int framesPerSecond;
    bool exact;  // a lossless codec: the window shows the frame's own pixels
    std::vector<std::string> codec;  // ffmpeg's arguments from the lossless AVI; empty: the AVI itself
    const char* extension;
};

void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.name; }

class Containers : public VideoWindow, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(Containers, PlaysTheFrameDueAtEachTimeAndEndsOnTheClock) {
    const ContainerCase& c = GetParam();
    TestMovieSpec spec;
    spec.width = kMovieWidth;
    spec.height = kMovieHeight;
    spec.frames = 12;
    spec.framesPerSecond = c.framesPerSecond;
    const std::string movie = c.codec.empty() ? MovieBytes(c.name, spec, c.extension)
                                              : Transcoded(c.name, spec, c.codec, c.extension);
    ASSERT_FALSE(movie.empty()) << "ffmpeg could not make the movie";
    const int durationMs = spec.frames * 1000 / spec.framesPerSecond;
    const int endFrame = durationMs / kFrameMs;
    const std::string file = std::string("clip.") + c.extension;

    // A screenshot in the middle of frames 0, 1 and 2 of the movie: frame N shows the time 20 N ms after play.
    std::string input;
    std::vector<std::pair<int, int>> shots;  // engine frame, movie frame
    for (int k = 0; k < 3; ++k) {
        const int n = static_cast<int>(std::lround((k + 0.5) * 1000.0 / spec.framesPerSecond / kFrameMs));
        shots.emplace_back(n, n * kFrameMs * spec.framesPerSecond / 1000);
        input += std::to_string(n) + " screenshot at" + std::to_string(n) + ".png\n";
    }
    const VideoRun run = PlayTitle(std::string("containers_") + c.name,
                                   TitleSource("int p[100] = -1\n",
                                               "    MOVIE file=\"" + file + "\" x=16 y=12 width=32 height=24 play=1\n"
                                               "    LOOP 100\n        MOVIESTATE playing=1 var=p[sys.loop - 1]\n"
                                               "        WAIT frames=1\n    LOOPEND\n    QUIT\n"),
                                   {{file, movie}}, 120, input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("kavrin: error"), std::string::npos) << run.err;

    // Playing from the play to the end of the last frame; the end is handled in the first frame after it.
    const std::vector<int64_t>& playing = run.ints.at(1000);
    ASSERT_EQ(playing.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(playing[i], i < endFrame ? 1 : 0) << "frame " << i;

    for (const auto& [frame, movieFrame] : shots) {
        SCOPED_TRACE("engine frame " + std::to_string(frame) + ", movie frame " + std::to_string(movieFrame));
        const auto shot = run.Shot("at" + std::to_string(frame) + ".png");
        ASSERT_TRUE(shot);
        ASSERT_EQ(shot->width, kClientWidth);
        ASSERT_EQ(shot->height, kClientHeight);
        const std::vector<uint32_t> area = MovieArea(*shot);
        if (c.exact) {
            EXPECT_EQ(area, PatternFrameBottomUp(spec, movieFrame));
        } else {
            // Lossy: nearest to its own frame's colour, far from the neighbours'.
            const double own = MeanDistanceFromBase(area, movieFrame);
            EXPECT_LT(own, 12);
            for (int other : {movieFrame - 1, movieFrame + 1}) {
                if (other >= 0) EXPECT_LT(own * 3, MeanDistanceFromBase(area, other));
            }
        }
        // Around the rectangle the window is black: nothing was drawn while the video played.
        EXPECT_EQ(shot->At(kLeft - 1, kTop, 0) + shot->At(kLeft - 1, kTop, 1) + shot->At(kLeft - 1, kTop, 2), 0);
    }
    // The default player is gone after its end: the last picture is the title's own again (black here).
    const auto end = run.Shot("end.png");
    ASSERT_TRUE(end);
    EXPECT_EQ(MovieArea(*end), std::vector<uint32_t>(kMovieWidth * kMovieHeight, 0xFF000000u));
}

INSTANTIATE_TEST_SUITE_P(
    EveryContainer, Containers,
    ::testing::Values(ContainerCase{"avi_raw", 10, true, {}, "avi"},
                      ContainerCase{"mp4_h264", 10, false, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "16", "-bf", "2"}, "mp4"},
                      ContainerCase{"webm_vp8", 10, false, {"-c:v", "libvpx", "-crf", "8", "-b:v", "1M"}, "webm"},
                      ContainerCase{"webm_vp9", 10, false, {"-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0"}, "webm"},
                      ContainerCase{"mkv_ffv1", 10, true, {"-c:v", "ffv1"}, "mkv"},
                      ContainerCase{"ogg_theora", 10, false, {"-c:v", "libtheora", "-q:v", "10"}, "ogv"},
                      ContainerCase{"mpeg1", 25, false, {"-c:v", "mpeg1video", "-q:v", "2"}, "mpg"}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavrin::test
