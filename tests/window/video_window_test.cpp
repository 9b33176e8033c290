// The video window and the Flash window end to end: titles that play movies made by ffmpeg at test time, run
// headless (the state frame by frame, screenshots of the window, the recorded sound) and in a real window under
// Xvfb.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "sound/sound_measure.h"
#include "support/bmp24.h"
#include "support/image_magick.h"
#include "support/test_engine.h"
#include "support/test_movies.h"
#include "support/test_swf.h"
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
    return "#title \"kavrin-video\"\n#window 128 64 framed\n" + declarations + "*SYSTEM_START\n    FRAMERATE fps=50\n" +
           body;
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
    std::vector<std::string> args = {"--headless",           "--frames",           std::to_string(frames),
                                     "--record-audio",       run.dir + "/out.wav", "--dump-vars",
                                     run.dir + "/vars.json", "--screenshot",       run.dir + "/end.png"};
    if (!input.empty()) {
        WriteFile(run.dir + "/input.txt",
                  std::regex_replace(input, std::regex("screenshot "), "screenshot " + run.dir + "/"));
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

std::string MovieBytes(const std::string& name, const TestMovieRecipe& recipe, const std::string& extension) {
    const std::string dir = MakeTempDir("movie_" + name);
    const std::string path = dir + "/movie." + extension;
    if (!MakePatternMovie(path, recipe)) return "";
    return ReadFile(path);
}

// A pattern movie in another container or codec: the lossless AVI transcoded by ffmpeg.
std::string Transcoded(const std::string& name, const TestMovieRecipe& recipe, const std::vector<std::string>& codec,
                       const std::string& extension) {
    const std::string dir = MakeTempDir("movie_" + name);
    TestMovieRecipe source = recipe;
    source.codec = TestMovieCodec::RawBgr24;
    if (!MakePatternMovie(dir + "/source.avi", source)) return "";
    std::vector<std::string> args = {"-i", dir + "/source.avi"};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(dir + "/movie." + extension);
    return RunFfmpeg(args) ? ReadFile(dir + "/movie." + extension) : "";
}

// A pattern movie of the rectangle's size.
TestMovieRecipe RectangleSpec() {
    TestMovieRecipe recipe;
    recipe.width = kMovieWidth;
    recipe.height = kMovieHeight;
    return recipe;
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
    bool exact;                      // a lossless codec: the window shows the frame's own pixels
    std::vector<std::string> codec;  // ffmpeg's arguments from the lossless AVI; empty: the AVI itself
    const char* extension;
};

void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.name; }

class Containers : public VideoWindow, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(Containers, PlaysTheFrameDueAtEachTimeAndEndsOnTheClock) {
    const ContainerCase& c = GetParam();
    TestMovieRecipe recipe = RectangleSpec();
    recipe.frames = 12;
    recipe.framesPerSecond = c.framesPerSecond;
    const std::string movie =
        c.codec.empty() ? MovieBytes(c.name, recipe, c.extension) : Transcoded(c.name, recipe, c.codec, c.extension);
    ASSERT_FALSE(movie.empty()) << "ffmpeg could not make the movie";
    const int durationMs = recipe.frames * 1000 / recipe.framesPerSecond;
    const int endFrame = durationMs / kFrameMs;
    const std::string file = std::string("clip.") + c.extension;

    // A screenshot in the middle of frames 0, 1 and 2 of the movie: frame N shows the time 20 N ms after play.
    std::string input;
    std::vector<std::pair<int, int>> shots;  // engine frame, movie frame
    for (int k = 0; k < 3; ++k) {
        const int n = static_cast<int>(std::lround((k + 0.5) * 1000.0 / recipe.framesPerSecond / kFrameMs));
        shots.emplace_back(n, n * kFrameMs * recipe.framesPerSecond / 1000);
        input += std::to_string(n) + " screenshot at" + std::to_string(n) + ".png\n";
    }
    const VideoRun run = PlayTitle(
        std::string("containers_") + c.name,
        TitleSource("int p[100] = -1\n", "    MOVIE file=\"" + file +
                                             "\" x=16 y=12 width=32 height=24 play=1\n"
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
            EXPECT_EQ(area, PatternFrameBottomUp(recipe, movieFrame));
        } else {
            // Lossy: nearest to its own frame's colour, far from the neighbours'.
            const double own = MeanDistanceFromBase(area, movieFrame);
            EXPECT_LT(own, 12);
            for (int other : {movieFrame - 1, movieFrame + 1}) {
                if (other >= 0) {
                    EXPECT_LT(own * 3, MeanDistanceFromBase(area, other));
                }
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
    ::testing::Values(
        ContainerCase{"avi_raw", 10, true, {}, "avi"},
        ContainerCase{
            "mp4_h264", 10, false, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "16", "-bf", "2"}, "mp4"},
        ContainerCase{"webm_vp8", 10, false, {"-c:v", "libvpx", "-crf", "8", "-b:v", "1M"}, "webm"},
        ContainerCase{"webm_vp9", 10, false, {"-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0"}, "webm"},
        ContainerCase{"mkv_ffv1", 10, true, {"-c:v", "ffv1"}, "mkv"},
        ContainerCase{"ogg_theora", 10, false, {"-c:v", "libtheora", "-q:v", "10"}, "ogv"},
        ContainerCase{"mpeg1", 25, false, {"-c:v", "mpeg1video", "-q:v", "2"}, "mpg"}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

// ---- Sound ----

// The movie's own sound as ffmpeg decodes it, for levels to compare with.
Pcm DecodedSound(const std::string& movie) {
    const std::string dir = MakeTempDir("movie_sound");
    WriteFile(dir + "/movie.avi", movie);
    if (!RunFfmpeg(
            {"-i", dir + "/movie.avi", "-vn", "-c:a", "pcm_s16le", "-ar", "44100", "-ac", "2", dir + "/sound.wav"}))
        return {};
    return ReadWave(dir + "/sound.wav");
}

struct VolumeCase {
    int volume;
    double gain;  // trunc(4000 log10(v / 256)) hundredths of a decibel as a factor; 0 for silence
};

void PrintTo(const VolumeCase& c, std::ostream* out) { *out << "volume " << c.volume; }

class Volumes : public VideoWindow, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(Volumes, TheSoundPlaysFromThePlayAtTheVolume) {
    TestMovieRecipe recipe = RectangleSpec();
    recipe.frames = 12;
    recipe.tone = true;
    const std::string movie = MovieBytes("tone", recipe, "avi");
    ASSERT_FALSE(movie.empty());
    const Pcm source = DecodedSound(movie);
    const double sourceLevel = Level(source, 0, 100, 800);
    ASSERT_GT(sourceLevel, 1000);

    const std::string volume = std::to_string(GetParam().volume);
    const VideoRun run = PlayTitle("volume_" + volume,
                                   TitleSource("int t0\n",
                                               "    WAIT frames=3\n"
                                               "    MOVIE file=\"tone.avi\" volume=" +
                                                   volume +
                                                   " play=1\n"
                                                   "    t0 = sys.timer[0]\n    WAIT ms=2000\n    QUIT\n"),
                                   {{"tone.avi", movie}}, 200);
    ASSERT_EQ(run.status, 0) << run.err;
    const double t0 = static_cast<double>(run.ints.at(1000).at(0) - 10000);
    const Pcm& p = run.recording;
    for (int channel : {0, 1}) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        EXPECT_EQ(Level(p, channel, 0, t0), 0) << "sound before the play";
        const double level = Level(p, channel, t0 + 100, 800);
        EXPECT_NEAR(level, sourceLevel * GetParam().gain, sourceLevel * 0.01 + 1);
        EXPECT_EQ(Level(p, channel, t0 + 1300, 500), 0) << "sound after the end";
    }
    if (GetParam().gain > 0) {
        EXPECT_NEAR(Pitch(p, 0, t0 + 100, 800), 440, 2);
        // From the very sample of the play on.
        EXPECT_NEAR(static_cast<double>(FirstSound(p)), t0 * 44.1, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(FullHalfAndMuted, Volumes,
                         ::testing::Values(VolumeCase{256, 1.0}, VolumeCase{128, 0.25061} /* -1204 */,
                                           VolumeCase{0, 0.0}));

// A headless run gives the same pictures and the same sound every time, however the decoding thread is
// scheduled, and whichever thread runs the frames.
TEST_F(VideoWindow, HeadlessRunsAreTheSameEveryTime) {
    TestMovieRecipe recipe;
    recipe.codec = TestMovieCodec::H264Mp4;
    recipe.width = kMovieWidth;
    recipe.height = kMovieHeight;
    recipe.frames = 20;
    recipe.tone = true;
    const std::string movie = MovieBytes("same", recipe, "mp4");
    ASSERT_FALSE(movie.empty());
    std::string pictures[2], sounds[2];
    for (int i = 0; i < 2; ++i) {
        // The second run has its frames on a thread of their own.
        const VideoRun run =
            PlayTitle("same_" + std::to_string(i),
                      TitleSource(i == 0 ? "" : "#framethread 1\n",
                                  "    MOVIE file=\"clip.mp4\" x=16 y=12 width=32 height=24 play=1\n"
                                  "    WAIT ms=2500\n    QUIT\n"),
                      {{"clip.mp4", movie}}, 200, "7 screenshot a.png\n31 screenshot b.png\n77 screenshot c.png\n");
        ASSERT_EQ(run.status, 0) << run.err;
        for (const char* shot : {"a.png", "b.png", "c.png"}) pictures[i] += ReadFile(run.dir + "/" + shot);
        sounds[i] = ReadFile(run.dir + "/out.wav");
    }
    EXPECT_FALSE(pictures[0].empty());
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the pictures differ";
    EXPECT_GT(sounds[0].size(), 44u * 1000);
    EXPECT_TRUE(sounds[0] == sounds[1]) << "the sound differs";
}

// ---- Errors ----

struct ErrorCase {
    const char* name;
    const char* body;    // before "r = 1"
    const char* number;  // of the error reported
    const char* detail;  // in its message
    int status;
    int reached;  // r after the run: 1 when the script went on behind the command
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class Errors : public VideoWindow, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, AreReportedAtTheirLevel) {
    const ErrorCase& c = GetParam();
    TestMovieRecipe recipe;
    const std::string movie = MovieBytes("errors", recipe, "avi");
    ASSERT_FALSE(movie.empty());
    // A pack of its own that holds a movie which is nowhere on disk.
    const std::string packDir = MakeTempDir(std::string("errors_pack_") + c.name);
    WriteFile(packDir + "/in/packed.avi", movie);
    ASSERT_EQ(RunProgram("kspack", {"create", packDir + "/movies.kpf", packDir + "/in"}).status, 0);
    const VideoRun run = PlayTitle(
        std::string("errors_") + c.name, TitleSource("int r = 0\n", std::string(c.body) + "    r = 1\n    QUIT\n"),
        {{"clip.avi", movie}, {"bad.avi", "not a movie at all"}, {"movies.kpf", ReadFile(packDir + "/movies.kpf")}},
        30);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(std::string("kavrin: error ") + c.number + ":"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.detail), std::string::npos) << run.err;
    EXPECT_EQ(run.ints.at(1000).at(0), c.reached) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    MovieCommands, Errors,
    ::testing::Values(
        ErrorCase{"missing_file", "    MOVIE file=\"none.avi\"\n", "104060", "[none.avi]", 1, 0},
        ErrorCase{"only_in_a_pack", "    MOVIE file=\"Packed.AVI\"\n", "104060", "[packed.avi]", 1, 0},
        ErrorCase{"play_without_file", "    MOVIE play=1\n", "101510", "", 0, 1},
        ErrorCase{"not_a_movie", "    MOVIE file=\"bad.avi\" play=1\n", "101520", "", 0, 1},
        ErrorCase{"not_a_movie_simple", "    MOVIE file=\"bad.avi\" player=0\n", "101530", "", 0, 1},
        ErrorCase{"flash_missing_file", "    FLASHOPEN file=\"none.swf\" open=1\n", "104060", "[none.swf]", 1, 0},
        ErrorCase{"flash_only_in_a_pack", "    FLASHOPEN file=\"packed.avi\"\n", "104060", "[packed.avi]", 1, 0}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// ---- The players' state rules ----

TEST_F(VideoWindow, DefaultPlayerRemembersTheFileAndShowsNothingUntilPlay) {
    TestMovieRecipe recipe = RectangleSpec();
    const std::string movie = MovieBytes("remember", recipe, "avi");
    ASSERT_FALSE(movie.empty());
    // The file alone places the video on the whole client area where the command gave nothing; x and width
    // combine with their operators.
    const VideoRun run = PlayTitle(
        "remember",
        TitleSource("int s[8] = -1\n",
                    "    MOVIE file=\"clip.avi\" x=10\n"
                    "    MOVIESTATE playing=1 var=s[0]\n    MOVIESTATE x=1 var=s[1]\n    MOVIESTATE y=1 var=s[2]\n"
                    "    MOVIESTATE width=1 var=s[3]\n    MOVIESTATE height=1 var=s[4]\n"
                    "    MOVIE x+=6 y=12 width=32 height=48\n    MOVIE height/=2\n    MOVIESTATE x=1 var=s[5]\n"
                    "    MOVIESTATE height=1 var=s[6]\n    WAIT frames=5\n    MOVIE play=1\n"
                    "    MOVIESTATE playing=1 var=s[7]\n    WAIT frames=20\n    QUIT\n"),
        {{"clip.avi", movie}}, 60, "4 screenshot before.png\n10 screenshot during.png\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.ints.at(1000), (std::vector<int64_t>{0, 10, 0, 128, 64, 16, 24, 1}));
    const auto before = run.Shot("before.png"), during = run.Shot("during.png");
    ASSERT_TRUE(before && during);
    EXPECT_EQ(MovieArea(*before), std::vector<uint32_t>(kMovieWidth * kMovieHeight, 0xFF000000u));
    EXPECT_EQ(MovieArea(*during), PatternFrameBottomUp(recipe, 1));
}

TEST_F(VideoWindow, SimplePlayerWindowShowsFromItsFileAndKeepsItsLastPicture) {
    TestMovieRecipe recipe = RectangleSpec();
    const std::string movie = MovieBytes("simple", recipe, "avi");
    ASSERT_FALSE(movie.empty());
    const VideoRun run =
        PlayTitle("simple",
                  TitleSource("int s[4] = -1\n",
                              "    MOVIE file=\"clip.avi\" player=0 x=16 y=12 width=32 height=24\n"
                              "    MOVIESTATE playing=1 var=s[0]\n    WAIT frames=5\n"
                              "    MOVIE play=1\n    MOVIESTATE playing=1 var=s[1]\n    WAIT ms=1400\n"
                              "    MOVIESTATE playing=1 var=s[2]\n    WAIT frames=3\n    MOVIESTOP\n    WAIT frames=3\n"
                              "    MOVIESTATE volume=1 var=s[3]\n    WAIT frames=3\n    QUIT\n"),
                  {{"clip.avi", movie}}, 200, "3 screenshot opened.png\n75 screenshot ended.png\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.ints.at(1000), (std::vector<int64_t>{0, 1, 0, 256}));
    const auto opened = run.Shot("opened.png"), ended = run.Shot("ended.png"), closed = run.Shot("end.png");
    ASSERT_TRUE(opened && ended && closed);
    // The window shows its first picture as soon as it opens, its last one after the end, nothing once closed.
    EXPECT_EQ(MovieArea(*opened), PatternFrameBottomUp(recipe, 0));
    EXPECT_EQ(MovieArea(*ended), PatternFrameBottomUp(recipe, recipe.frames - 1));
    EXPECT_EQ(MovieArea(*closed), std::vector<uint32_t>(kMovieWidth * kMovieHeight, 0xFF000000u));
}

// Another kind remembers its file like the default player but plays like the simple one: only a simple
// player's window that is open already, and without one its play only ends the command.
TEST_F(VideoWindow, OtherKindsPlayOnlyAnOpenSimpleWindow) {
    const std::string movie = MovieBytes("other_kind", RectangleSpec(), "avi");
    ASSERT_FALSE(movie.empty());
    const VideoRun run =
        PlayTitle("other_kind",
                  TitleSource("int s[2] = -1\n",
                              "    MOVIE file=\"clip.avi\" player=2 play=1\n    MOVIESTATE playing=1 var=s[0]\n"
                              "    MOVIE file=\"clip.avi\" player=0\n    MOVIE player=2 play=1\n"
                              "    MOVIESTATE playing=1 var=s[1]\n    QUIT\n"),
                  {{"clip.avi", movie}}, 30);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("kavrin: error"), std::string::npos) << run.err;
    EXPECT_EQ(run.ints.at(1000), (std::vector<int64_t>{0, 1}));
}

TEST_F(VideoWindow, FullScreenIsRefusedWhileAVideoPlaysAndWithTheSimplePlayer) {
    TestMovieRecipe recipe;
    const std::string movie = MovieBytes("full_screen", recipe, "avi");
    ASSERT_FALSE(movie.empty());
    const VideoRun run = PlayTitle(
        "full_screen",
        TitleSource("int f[3] = -1\n",
                    "    MOVIE file=\"clip.avi\" play=1\n    WINDOW no=0 fullscreen=1\n"
                    "    WINDOWINFO no=0 fullscreen=1 var=f[0]\n    WAIT ms=1500\n"
                    "    MOVIE player=0\n    WINDOW no=0 fullscreen=1\n    WINDOWINFO no=0 fullscreen=1 var=f[1]\n"
                    "    MOVIE player=1\n    WINDOW no=0 fullscreen=1\n    WINDOWINFO no=0 fullscreen=1 var=f[2]\n"
                    "    WINDOW no=0 fullscreen=0\n    QUIT\n"),
        {{"clip.avi", movie}}, 200);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.ints.at(1000), (std::vector<int64_t>{0, 0, 1}));
}

TEST_F(VideoWindow, ClicksOnTheVideoStayWithItsWindow) {
    TestMovieRecipe recipe;
    recipe.frames = 30;
    const std::string movie = MovieBytes("clicks", recipe, "avi");
    ASSERT_FALSE(movie.empty());
    const VideoRun run = PlayTitle("clicks",
                                   TitleSource("int b[30] = -1\n",
                                               "    MOVIE file=\"clip.avi\" x=16 y=12 width=32 height=24 play=1\n"
                                               "    LOOP 30\n        b[sys.loop - 1] = sys.last_button\n"
                                               "        sys.last_button = 0\n        WAIT frames=1\n    LOOPEND\n"
                                               "    QUIT\n"),
                                   {{"clip.avi", movie}}, 60,
                                   "5 mouse 20 20\n6 button left down\n7 button left up\n"
                                   "10 mouse 100 50\n11 button left down\n12 button left up\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<int64_t>& b = run.ints.at(1000);
    ASSERT_EQ(b.size(), 30u);
    EXPECT_EQ(*std::max_element(b.begin(), b.begin() + 10), 0) << "the click on the video reached the main window";
    EXPECT_EQ(*std::max_element(b.begin() + 10, b.end()), 1) << "the click beside it did not";
}

// ---- The Flash window ----

// A white picture under everything, so that the movie window's black shows.
std::string WhiteBackground() {
    return Bmp24(kClientWidth, kClientHeight, [](int, int) { return 0xFFFFFFu; });
}

bool AllBlack(const std::vector<uint32_t>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xFFFFFFu) == 0; });
}
bool AllWhite(const std::vector<uint32_t>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xFFFFFFu) == 0xFFFFFFu; });
}

class FlashHeaders : public ::testing::TestWithParam<char> {};

TEST_P(FlashHeaders, AVectorMovieOpensBlackWithItsFrameCount) {
    const std::string movie = CompressedSwf(PlainSwf(37), GetParam());
    ASSERT_FALSE(movie.empty());
    // The file alone resets the placement to the client area and opens nothing; open=1 opens the window there
    // (the later command's x with its operator).
    const VideoRun run = PlayTitle(
        std::string("flash_vector_") + GetParam(),
        TitleSource("int g[14] = -1\n",
                    "    LAYER name=\"bg\" no=1 file=\"white\"\n"
                    "    FLASHOPEN x=5 y=7 width=9\n    FLASHOPEN file=\"Movie/Vector.SWF\" y=12 height=24\n"
                    "    FLASHGET x=1 var=g[0]\n    FLASHGET width=1 var=g[1]\n    FLASHGET frames=1 var=g[2]\n"
                    "    WAIT frames=3\n"
                    "    FLASHOPEN open=1 x+=16 width=32 tag=77\n"
                    "    FLASHGET playing=1 var=g[3]\n    FLASHGET frame=1 var=g[4]\n    FLASHGET tag=1 var=g[5]\n"
                    "    FLASHGET frames=1 var=g[6]\n    FLASHGET x=1 var=g[7]\n    FLASHGET height=1 var=g[8]\n"
                    "    WAIT frames=3\n    FLASHCLOSE\n"
                    "    FLASHGET frames=1 var=g[9]\n    FLASHGET tag=1 var=g[10]\n    FLASHGET playing=1 var=g[11]\n"
                    "    FLASHGET x=1 var=g[12]\n    FLASHGET width=1 var=g[13]\n    WAIT frames=3\n    QUIT\n"),
        {{"movie/vector.swf", movie}, {"white.bmp", WhiteBackground()}}, 40,
        "2 screenshot named.png\n6 screenshot open.png\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("kavrin: error"), std::string::npos) << run.err;
    EXPECT_EQ(run.ints.at(1000), (std::vector<int64_t>{0, 128, 0, 0, 0, 77, 37, 16, 24, 0, 0, 0, 16, 32}));
    const auto named = run.Shot("named.png"), open = run.Shot("open.png"), closed = run.Shot("end.png");
    ASSERT_TRUE(named && open && closed);
    EXPECT_TRUE(AllWhite(MovieArea(*named)));
    EXPECT_TRUE(AllBlack(MovieArea(*open)));
    EXPECT_EQ(open->At(kLeft - 1, kTop, 0), 255) << "the window is wider than its placement";
    EXPECT_EQ(open->At(kLeft, kTop + kMovieHeight, 0), 255) << "the window is higher than its placement";
    EXPECT_TRUE(AllWhite(MovieArea(*closed)));
}

INSTANTIATE_TEST_SUITE_P(PlainZlibLzma, FlashHeaders, ::testing::Values('F', 'C', 'Z'));

class FlashVideo : public VideoWindow, public ::testing::WithParamInterface<char> {};

TEST_P(FlashVideo, AnEmbeddedVideoPlaysAndFollowsTheClock) {
    const std::string dir = MakeTempDir("flash_video_movie");
    TestMovieRecipe recipe = RectangleSpec();
    recipe.frames = 12;
    ASSERT_TRUE(MakePatternMovie(dir + "/source.avi", recipe));
    ASSERT_TRUE(RunFfmpeg({"-i", dir + "/source.avi", "-c:v", "flv", "-q:v", "2", dir + "/movie.swf"}));
    const std::string movie = CompressedSwf(ReadFile(dir + "/movie.swf"), GetParam());
    ASSERT_FALSE(movie.empty());
    const VideoRun run = PlayTitle(
        std::string("flash_video_") + GetParam(),
        TitleSource("int g[6] = -1\nstr text = \"\"\n",
                    "    FLASHOPEN file=\"clip.swf\" x=16 y=12 width=32 height=24 open=1\n"
                    "    FLASHGET playing=1 var=g[0]\n    FLASHGET frames=1 var=g[1]\n    WAIT ms=440\n"
                    "    FLASHGET frame=1 var=g[2]\n    FLASHGET playing=1 var=g[3]\n    WAIT ms=1000\n"
                    "    FLASHGET playing=1 var=g[4]\n    FLASHGET frame=1 var=g[5]\n    FLASHGET frame=1 var=text\n"
                    "    QUIT\n"),
        {{"clip.swf", movie}}, 100, "23 screenshot playing.png\n");
    EXPECT_EQ(run.status, 1) << run.err;
    // The frame shown 440 ms after the open is the fifth; after the end the last one stays, nothing plays.
    EXPECT_EQ(run.ints.at(1000), (std::vector<int64_t>{1, 12, 4, 1, 0, 11}));
    // A number for a text variable.
    EXPECT_NE(run.err.find("kavrin: error 101140:"), std::string::npos) << run.err;
    const auto playing = run.Shot("playing.png");
    ASSERT_TRUE(playing);
    // 460 ms after the open: the fifth frame, through a lossy codec.
    const std::vector<uint32_t> area = MovieArea(*playing);
    EXPECT_LT(MeanDistanceFromBase(area, 4), 12);
    EXPECT_LT(MeanDistanceFromBase(area, 4) * 3, MeanDistanceFromBase(area, 3));
}

INSTANTIATE_TEST_SUITE_P(PlainZlibLzma, FlashVideo, ::testing::Values('F', 'C', 'Z'));

// ---- In a real window ----

// The whole engine in an SDL window under Xvfb, its sound through SDL's own device writing to a file: the
// window shows the movie's frames pixel for pixel at the rectangle while it plays, and the device gets its tone.
TEST_F(VideoWindow, PlaysInARealWindowWithItsSound) {
    if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
        GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    TestMovieRecipe recipe = RectangleSpec();
    recipe.frames = 30;
    recipe.tone = true;
    const std::string dir = MakeTempDir("video_real_window");
    ASSERT_TRUE(MakePatternMovie(dir + "/clip.avi", recipe));
    // The title ends once the video has.
    WriteFile(dir + "/src/main.ks",
              "#title \"kavrin-video-window\"\n#window 128 64 framed\nint p = 1\n*SYSTEM_START\n"
              "    MOVIE file=\"clip.avi\" x=16 y=12 width=32 height=24 play=1\n"
              "*wait\n    WAIT frames=1\n    MOVIESTATE playing=1 var=p\n"
              "    IF p == 1\n        GOTO *wait\n    END\n    QUIT\n");
    ASSERT_EQ(RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"}).status, 0);
    std::filesystem::copy_file(dir + "/clip.avi", dir + "/title/clip.avi");

    display.UseForSdl();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (dir + "/device.raw").c_str(), 1);
    RunningProgram window = StartProgram("kavrin", {dir + "/title"}, 60);
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");

    // Grabs until one shows a frame of the movie exactly (the window is 1:1 and the codec lossless).
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < recipe.frames; ++f) {
        std::vector<uint8_t> rgb;
        const std::vector<uint32_t> pixels = PatternFrameBottomUp(recipe, f);
        for (int y = 0; y < kMovieHeight; ++y)
            for (int x = 0; x < kMovieWidth; ++x) {
                const uint32_t p = pixels[static_cast<size_t>(kMovieHeight - 1 - y) * kMovieWidth + x];
                rgb.insert(rgb.end(),
                           {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
            }
        frames.push_back(rgb);
    }
    int shown = -1;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shown < 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const std::vector<uint8_t> grab = display.GrabWindow("kavrin-video-window", kClientWidth, kClientHeight);
        if (grab.size() != static_cast<size_t>(kClientWidth * kClientHeight * 3)) continue;
        std::vector<uint8_t> area;
        for (int y = 0; y < kMovieHeight; ++y) {
            const auto row = grab.begin() + ((kTop + y) * kClientWidth + kLeft) * 3;
            area.insert(area.end(), row, row + kMovieWidth * 3);
        }
        for (int f = 0; f < recipe.frames; ++f)
            if (area == frames[f]) shown = f;
    }
    const ProgramResult run = WaitForProgram(window);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("kavrin: error"), std::string::npos) << run.err;
    EXPECT_GE(shown, 0) << "no grab showed a frame of the movie";

    const std::string raw = ReadFile(dir + "/device.raw");
    Pcm pcm;
    pcm.rate = 44100;
    pcm.channels = 2;
    pcm.samples.resize(raw.size() / 2);
    std::memcpy(pcm.samples.data(), raw.data(), pcm.samples.size() * 2);
    const size_t start = FirstSound(pcm);
    ASSERT_LT(start, pcm.Frames()) << "the device got only silence";
    const double from = static_cast<double>(start) * 1000.0 / pcm.rate + 100;
    EXPECT_NEAR(Pitch(pcm, 0, from, 1500), 440, 3);
    EXPECT_NEAR(Pitch(pcm, 1, from, 1500), 440, 3);
}

}  // namespace
}  // namespace kavrin::test
