// Movie layers: movies loaded into layers from the title folder and from packs, their frames shown byte for
// byte, their errors, and the conversion surface the movie layers share.
#include "graphics/layer_movie.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "core/engine.h"
#include "formats/file_kind.h"
#include "formats/pack_format.h"
#include "graphics/load_layer_image.h"
#include "resource/pack_index.h"
#include "support/image_magick.h"
#include "support/test_engine.h"
#include "support/test_movies.h"

namespace kavrin::test {
namespace {

class MovieLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        engine = MakeHeadlessEngine();
        folder = MakeTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        engine->paths.exeDir = folder + "/";
        engine->config.pictureOrder = {2, 1, 3, 4, 5, 0, 0, 0};
        engine->errors.capture = [this](int32_t number, const std::string&) { errors.push_back(number); };
        for (int i = 0; i < 2; ++i) {
            nodes[i].kind = 0;
            nodes[i].SetName(i == 0 ? "a" : "b");
            layers[i] = CreateLayerRecord(*engine, &nodes[i]);
        }
        raw.codec = TestMovieCodec::RawBgr24;
    }
    // A pattern movie in the title folder.
    void Make(const std::string& name, const TestMovieRecipe& recipe) {
        ASSERT_TRUE(MakePatternMovie(folder + "/" + name, recipe)) << name;
    }
    std::vector<uint32_t> Pixels(const Layer& layer) const {
        return {layer.pixels.begin(), layer.pixels.begin() + static_cast<ptrdiff_t>(layer.width) * layer.height};
    }
    // Shows frame `index` of the layer as the frame argument of LAYER does.
    int Show(Layer& layer, int32_t index) {
        layer.frameIndex = index;
        return ShowMovieFrame(*engine, layer);
    }
    std::vector<int32_t> TakeErrors() { return std::exchange(errors, {}); }

    std::unique_ptr<Engine> engine;
    std::string folder;
    EngineNode nodes[2];
    Layer* layers[2] = {};
    std::vector<int32_t> errors;
    TestMovieRecipe raw;
};

// A movie layer takes the stream's size and frame count, shows frame 0 at once, and any frame asked for after:
// backwards and forwards across the movie, byte for byte, the fourth byte being the source's alpha where it has
// one. The layer stays opaque, as movie layers are.
TEST_F(MovieLayerTest, FramesReachTheLayerByteForByte) {
    for (TestMovieCodec codec : {TestMovieCodec::RawBgr24, TestMovieCodec::RawBgra, TestMovieCodec::UtVideo}) {
        TestMovieRecipe recipe;
        recipe.codec = codec;
        recipe.width = 41;
        recipe.height = 19;
        const std::string name = "clip" + std::to_string(static_cast<int>(codec)) + ".avi";
        Make(name, recipe);
        Layer& layer = *layers[0];
        ASSERT_EQ(LoadLayerImage(*engine, layer, name), 0) << name;
        EXPECT_EQ(layer.fileKind, kKindAvi);
        EXPECT_EQ(layer.width, 41);
        EXPECT_EQ(layer.height, 19);
        EXPECT_EQ(layer.frameCount, 12);
        EXPECT_EQ(layer.frameIndex, 0);
        EXPECT_EQ(layer.hasAlpha, 0);
        EXPECT_TRUE(Pixels(layer) == PatternFrameBottomUp(recipe, 0)) << name;
        for (int32_t index : {7, 2, 9, 11, 0}) {
            ASSERT_EQ(Show(layer, index), 0);
            EXPECT_TRUE(Pixels(layer) == PatternFrameBottomUp(recipe, index)) << name << " frame " << index;
        }
    }
    EXPECT_TRUE(TakeErrors().empty());
}

// Movies are found like pictures: by the extension order (code 5 is ".avi"), and by other containers'
// extensions given in full, from the folder or from a pack, where they keep the kind the pack records.
TEST_F(MovieLayerTest, MoviesAreFoundInTheFolderAndInPacks) {
    Make("intro.avi", raw);
    TestMovieRecipe lossy;
    lossy.codec = TestMovieCodec::H264Mp4;
    lossy.width = 64;
    lossy.height = 48;
    Make("opening.mp4", lossy);
    lossy.codec = TestMovieCodec::Vp9Webm;
    Make("ending.webm", lossy);
    TestMovieRecipe packed = raw;
    packed.width = 16;
    packed.height = 8;
    Make("packed.avi", packed);
    std::string error;
    const std::string pack = WritePack({{"movies\\packed.avi", ReadBytes(folder + "/packed.avi")},
                                        {"movies\\ending.webm", ReadBytes(folder + "/ending.webm")}},
                                       &error);
    ASSERT_FALSE(pack.empty()) << error;
    WriteFile(folder + "/data.kpf", pack);
    std::remove((folder + "/packed.avi").c_str());
    ASSERT_EQ(IndexPacks(*engine), 0);

    Layer& layer = *layers[0];
    ASSERT_EQ(LoadLayerImage(*engine, layer, "INTRO"), 0);
    EXPECT_EQ(layer.fileName, "intro.avi");
    EXPECT_EQ(layer.frameCount, 12);
    ASSERT_EQ(LoadLayerImage(*engine, layer, "movies/packed.avi"), 0);
    EXPECT_EQ(layer.fileKind, kKindAvi);
    ASSERT_EQ(Show(layer, 5), 0);
    EXPECT_TRUE(Pixels(layer) == PatternFrameBottomUp(packed, 5));
    for (const char* name : {"opening.mp4", "movies/ending.webm"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(LoadLayerImage(*engine, layer, name), 0);
        EXPECT_EQ(layer.fileKind, kKindAvi);
        EXPECT_EQ(layer.width, 64);
        EXPECT_EQ(layer.frameCount, 12);
        EXPECT_LT(MeanDistanceFromBase(Pixels(layer), 0), 12);
        for (int32_t index : {7, 2, 9}) {
            ASSERT_EQ(Show(layer, index), 0);
            EXPECT_LT(MeanDistanceFromBase(Pixels(layer), index), 12) << "frame " << index;
        }
    }
    // The same file again, pixels unaltered: nothing to do, the frame shown stays.
    ASSERT_EQ(LoadLayerImage(*engine, layer, "movies/ending.webm"), 0);
    EXPECT_EQ(layer.frameIndex, 9);
    EXPECT_TRUE(TakeErrors().empty());
}

// Files that are no playable movie: the decoder's reason first, then 100216; the layer keeps what it showed.
TEST_F(MovieLayerTest, UnplayableMoviesReportTheirReason) {
    ASSERT_TRUE(MakeZeroFrameMovie(folder + "/zero.avi"));
    ASSERT_TRUE(MakeSoundOnlyMovie(folder + "/sound.avi"));
    Make("good.avi", raw);
    std::vector<uint8_t> good = ReadBytes(folder + "/good.avi");
    size_t widthAt = 0;
    for (size_t i = 0; i + 16 < good.size() && !widthAt; ++i)
        if (std::string_view(reinterpret_cast<const char*>(&good[i]), 4) == "strf") widthAt = i + 12;
    ASSERT_NE(widthAt, 0u);
    auto patched = [&](uint32_t width) {
        std::string bytes(good.begin(), good.end());
        for (int i = 0; i < 4; ++i) bytes[widthAt + i] = static_cast<char>(width >> (8 * i));
        return bytes;
    };
    WriteFile(folder + "/wide.avi", patched(8193));
    WriteFile(folder + "/blank.avi", patched(0));
    WriteFile(folder + "/noise.avi", std::string(3000, '\x5a'));
    WriteFile(folder + "/noise.mkv", "RIFF");

    Layer& layer = *layers[0];
    ASSERT_EQ(LoadLayerImage(*engine, layer, "good.avi"), 0);
    ASSERT_EQ(Show(layer, 4), 0);
    const struct {
        const char* name;
        std::vector<int32_t> errors;
    } cases[] = {
        {"zero.avi", {100150, 100216}},  {"sound.avi", {104010, 100216}}, {"wide.avi", {100091, 100216}},
        {"blank.avi", {100140, 100216}}, {"noise.avi", {100216}},         {"noise.mkv", {100216}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadLayerImage(*engine, layer, c.name), -1);
        EXPECT_EQ(TakeErrors(), c.errors);
        // The previous movie still plays in the layer.
        EXPECT_EQ(layer.frameCount, 12);
        EXPECT_TRUE(Pixels(layer) == PatternFrameBottomUp(raw, 4));
        ASSERT_EQ(Show(layer, 6), 0);
        EXPECT_TRUE(Pixels(layer) == PatternFrameBottomUp(raw, 6));
        Show(layer, 4);
    }
    // The failed name loads again next time.
    WriteFile(folder + "/zero.avi", std::string(good.begin(), good.end()));
    EXPECT_EQ(LoadLayerImage(*engine, layer, "zero.avi"), 0);
    EXPECT_TRUE(Pixels(layer) == PatternFrameBottomUp(raw, 0));
}

// The surface is shared: a later, larger movie enlarges it, a movie that fails to open changes nothing the other
// movie layers use, the last movie let go frees it, and a movie opened after that starts afresh. At shut-down
// it is released, and a layer that still holds a movie goes on showing frames.
TEST_F(MovieLayerTest, TheSharedSurfaceServesEveryMovieLayer) {
    TestMovieRecipe large = raw;
    large.width = 80;
    large.height = 60;
    large.frames = 5;
    Make("small.avi", raw);
    Make("large.avi", large);
    WriteFile(folder + "/broken.avi", std::string(500, 'x'));
    Layer& a = *layers[0];
    Layer& b = *layers[1];
    ASSERT_EQ(LoadLayerImage(*engine, a, "small.avi"), 0);
    ASSERT_EQ(LoadLayerImage(*engine, b, "large.avi"), 0);
    MovieResources* shared = engine->graphics.movies.get();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->useCount, 2);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Show(a, 3 + round), 0);
        ASSERT_EQ(Show(b, 1 + round), 0);
        EXPECT_TRUE(Pixels(a) == PatternFrameBottomUp(raw, 3 + round));
        EXPECT_TRUE(Pixels(b) == PatternFrameBottomUp(large, 1 + round));
    }

    EngineNode cNode;
    cNode.kind = 0;
    cNode.SetName("c");
    Layer& c = *CreateLayerRecord(*engine, &cNode);
    EXPECT_EQ(LoadLayerImage(*engine, c, "broken.avi"), -1);
    EXPECT_EQ(shared->useCount, 2);
    ASSERT_EQ(Show(a, 8), 0);
    EXPECT_TRUE(Pixels(a) == PatternFrameBottomUp(raw, 8));

    ASSERT_EQ(LoadLayerImage(*engine, b, ""), 0);  // b lets go of its movie
    EXPECT_EQ(shared->useCount, 1);
    EXPECT_EQ(b.frameCount, 1);
    a.movie.reset();
    EXPECT_EQ(shared->useCount, 0);
    EXPECT_EQ(shared->surface.pixels.capacity(), 0u);

    ASSERT_EQ(LoadLayerImage(*engine, c, "large.avi"), 0);
    EXPECT_EQ(engine->graphics.movies->useCount, 1);
    ASSERT_EQ(Show(c, 4), 0);
    EXPECT_TRUE(Pixels(c) == PatternFrameBottomUp(large, 4));

    ReleaseMovieResources(*engine);
    EXPECT_EQ(engine->graphics.movies, nullptr);
    ASSERT_EQ(Show(c, 2), 0);
    EXPECT_TRUE(Pixels(c) == PatternFrameBottomUp(large, 2));
    c.movie.reset();
}

// A command that gave the layer another size: frames are scaled to it.
TEST_F(MovieLayerTest, FramesFitALayerOfAnotherSize) {
    raw.width = 40;
    raw.height = 20;
    Make("clip.avi", raw);
    Layer& layer = *layers[0];
    ASSERT_EQ(LoadLayerImage(*engine, layer, "clip.avi"), 0);
    ASSERT_EQ(ResizeLayerBuffer(*engine, layer, 20, 10), 0);
    ASSERT_EQ(Show(layer, 3), 0);
    const std::vector<uint32_t> frame = PatternFrameBottomUp(raw, 3);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(layer.pixels[static_cast<size_t>(y) * 20 + x], frame[static_cast<size_t>(y) * 2 * 40 + x * 2])
                << x << "," << y;
}

}  // namespace
}  // namespace kavrin::test
