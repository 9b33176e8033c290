// Loading picture files into layers: names, the extension order, the same-file shortcut and the size limit.
#include "graphics/load_layer_image.h"

#include <gtest/gtest.h>

#include "graphics/image_decode.h"
#include "graphics/layer.h"
#include "graphics/layer_gif.h"
#include "platform/platform.h"
#include "support/test_engine.h"

namespace kavrin::test {
namespace {

// A 24-bit BMP of width × height pixels, all of one colour.
std::string SolidBmp(int32_t width, int32_t height, uint8_t red, uint8_t green, uint8_t blue) {
    // BMP rows are padded to a multiple of four bytes: width 2 needs 6 bytes, rounded up to 8.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    // 54 is the 14-byte file header plus the 40-byte info header.
    const uint32_t size = 54 + stride * static_cast<uint32_t>(height);
    std::string b(size, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    // Header fields at these offsets: 2 is the file size, 10 the offset of the pixels, 14 the info
    // header size, 18 and 22 the width and height, 26 the planes and 28 the bits per pixel.
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1, b[28] = 24;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // A positive height makes the rows bottom-up; with one colour throughout, the row
            // order does not matter.
            const size_t at = 54 + y * stride + x * 3;
            // Each pixel is stored blue, green, red.
            b[at] = static_cast<char>(blue), b[at + 1] = static_cast<char>(green), b[at + 2] = static_cast<char>(red);
        }
    return b;
}

class LoadLayerImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = MakeHeadlessEngine();
        folder = MakeTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        engine->paths.exeDir = folder + "/";
        // Code 2 is tried before code 1. In the tests below the file kinds take the same numbers:
        // 2 for PNG, 1 for BMP, 4 for GIF.
        engine->config.pictureOrder = {2, 1, 3, 4, 5, 0, 0, 0};
        node.kind = 0;
        node.SetName("pic");
        layer = CreateLayerRecord(*engine, &node);
    }
    void Put(const std::string& name, const std::string& bytes) { WriteFile(folder + "/" + name, bytes); }
    void PutPng(const std::string& name, int width, int height, uint32_t bgra) {
        ASSERT_TRUE(platform::WritePng(folder + "/" + name,
                                       std::vector<uint32_t>(static_cast<size_t>(width) * height, bgra), width, height));
    }
    // Gives the last error number only if a report arrived since the previous call, and 0
    // otherwise, so a stale lastNumber is never read as new. It then marks every report so far as
    // seen.
    int32_t TakeError() {
        const int32_t number = engine->errors.reportCount > reports ? engine->errors.lastNumber : 0;
        reports = engine->errors.reportCount;
        return number;
    }

    std::unique_ptr<Engine> engine;
    std::string folder;
    EngineNode node;
    Layer* layer = nullptr;
    int reports = 0;
};

TEST_F(LoadLayerImageTest, NamesAreNormalisedLikePathsWithoutABase) {
    // Names are lower-cased, slashes become backslashes, "." and ".." are resolved and a leading
    // ":" or "/" is dropped. Spaces are kept, though layer paths refuse them.
    EXPECT_EQ(NormalisePictureName("Img/BG.PNG"), "img\\bg.png");
    EXPECT_EQ(NormalisePictureName("a/./b/../c.bmp"), "a\\c.bmp");
    EXPECT_EQ(NormalisePictureName(":/x/y"), "x\\y");
    EXPECT_EQ(NormalisePictureName(":x"), "x");
    EXPECT_EQ(NormalisePictureName("/x y"), "x y");
    // The second byte of a two-byte character is neither a slash nor a capital.
    EXPECT_EQ(NormalisePictureName("\x95\x2F" "A/\x82\x41"), "\x95\x2F" "a\\\x82\x41");
}

TEST_F(LoadLayerImageTest, ProbeOrderFindsPngBeforeBmpAndAnExplicitExtensionWins) {
    Put("bg.bmp", SolidBmp(2, 1, 10, 20, 30));
    PutPng("bg.png", 3, 2, BgraPixel(1, 2, 3, 255));
    // "BG" has no extension, so the order is tried: .png comes first, and the name is lower-cased.
    ASSERT_EQ(LoadLayerImage(*engine, *layer, "BG"), 0);
    EXPECT_EQ(layer->fileName, "bg.png");
    EXPECT_EQ(layer->fileKind, 2);
    EXPECT_EQ(layer->width, 3);
    // PixelAt points at the pixel's first byte, the blue one; BgraPixel(1, 2, 3, 255) has blue 3.
    EXPECT_EQ(*layer->PixelAt(0, 0), 3);  // blue
    ASSERT_EQ(LoadLayerImage(*engine, *layer, "bg.bmp"), 0);
    EXPECT_EQ(layer->fileName, "bg.bmp");
    EXPECT_EQ(layer->fileKind, 1);
    EXPECT_EQ(layer->width, 2);
    // Codes outside 1..5 are skipped; with BMP first the .bmp is taken.
    engine->config.pictureOrder = {9, 0, 1, 2, 3, 0, 0, 0};
    // 9 is skipped and then 0 is skipped, so 1 finds the BMP before 2 is reached.
    ASSERT_EQ(LoadLayerImage(*engine, *layer, "bg"), 0);
    EXPECT_EQ(layer->fileName, "bg.bmp");
    // Any other ending is part of the stem: "bg.png.x.png" and the rest do not exist.
    EXPECT_EQ(LoadLayerImage(*engine, *layer, "bg.png.x"), -1);
    // A name found under no extension reports 100100.
    EXPECT_EQ(TakeError(), 100100);
}

TEST_F(LoadLayerImageTest, SameFileLoadsOnceUntilThePixelsWereAltered) {
    Put("a.bmp", SolidBmp(1, 1, 10, 20, 30));
    ASSERT_EQ(LoadLayerImage(*engine, *layer, "a.bmp"), 0);
    layer->pixels[0] = 0;  // altered behind the layer's back: a reload would restore it
    // Another case of the same name, with the pixels not marked as changed, loads nothing, so the
    // zeroed pixel stays.
    ASSERT_EQ(LoadLayerImage(*engine, *layer, "A.BMP"), 0);
    EXPECT_EQ(layer->pixels[0], 0u);
    layer->pixelsChanged = 1;
    // Without an extension the name still finds a.bmp. With pixelsChanged set, the file is read
    // again and the flag is cleared.
    ASSERT_EQ(LoadLayerImage(*engine, *layer, "a"), 0);
    EXPECT_EQ(layer->pixels[0], BgraPixel(10, 20, 30, 255));
    EXPECT_EQ(layer->pixelsChanged, 0);
}

TEST_F(LoadLayerImageTest, EmptyNameGivesOneOpaqueBlackPixelAndResetsThePacer) {
    Put("a.bmp", SolidBmp(4, 4, 10, 20, 30));
    ASSERT_EQ(LoadLayerImage(*engine, *layer, "a.bmp"), 0);
    // Sleeping moves the platform clock on, so the pacer's reset below can be told apart from its
    // starting time.
    engine->platform->Sleep(500);
    ASSERT_EQ(LoadLayerImage(*engine, *layer, ""), 0);
    EXPECT_EQ(layer->width, 1);
    EXPECT_EQ(layer->height, 1);
    EXPECT_EQ(layer->pixels[0], BgraPixel(0, 0, 0, 255));
    // A 1 × 1 buffer follows the same rule: (1 + 1)·1·4 + 4 = 12 bytes, that is 3 words.
    EXPECT_EQ(layer->pixels.size() * 4, static_cast<size_t>((1 + 1) * 1 * 4 + 4));
    EXPECT_EQ(layer->fileName, "");
    EXPECT_EQ(layer->fileKind, 0);
    EXPECT_EQ(layer->hasAlpha, 0);
    EXPECT_EQ(engine->graphics.pacer.referenceTime, engine->platform->Milliseconds());
}

TEST_F(LoadLayerImageTest, MissingFilesMoviesAndOtherKindsFail) {
    struct Case {
        const char* name;
        int32_t error;
    };
    Put("clip.avi", "RIFF");
    Put("voice.wav", "RIFF");
    Put("art.psd", "8BPS");
    // "clip" reaches clip.avi through the extension order, and its four bytes are no playable
    // movie, so it reports 100216. Named .wav and .psd files report 100100, the missing-file
    // number.
    for (const Case& c : {Case{"none", 100100}, Case{"none.png", 100100}, Case{"clip", 100216},
                          Case{"voice.wav", 100100}, Case{"art.psd", 100100}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadLayerImage(*engine, *layer, c.name), -1);
        EXPECT_EQ(TakeError(), c.error);
        // Every failure here also asks the run to quit.
        EXPECT_TRUE(engine->run.quitRequested);
    }
}

TEST_F(LoadLayerImageTest, SidesUpTo8192Load) {
    struct Case {
        int32_t width, height;
        int result;
    };
    // 8192 is the largest side accepted. 8193, in either direction, is refused with 100091, the
    // number a too-wide movie stream also gives.
    for (const Case& c : {Case{8192, 1, 0}, Case{1, 8192, 0}, Case{8193, 1, -1}, Case{1, 8193, -1}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Put("wide.bmp", SolidBmp(c.width, c.height, 1, 2, 3));
        // Clearing the file name defeats the same-file shortcut, since every case writes to the
        // one name wide.bmp.
        layer->fileName.clear();
        ASSERT_EQ(LoadLayerImage(*engine, *layer, "wide.bmp"), c.result);
        if (c.result == 0) {
            EXPECT_EQ(layer->width, c.width);
            EXPECT_EQ(layer->height, c.height);
            // The blue byte of the far corner shows that the last row and column arrived.
            EXPECT_EQ(*layer->PixelAt(c.width - 1, c.height - 1), 3);
        } else {
            EXPECT_EQ(TakeError(), 100091);
        }
    }
}

TEST_F(LoadLayerImageTest, GifFramesComeWithTheLayerAndAStillPictureDropsThem) {
    // Two 1 x 1 images: frame 0 red, frame 1 green (global table of 2 colours).
    const std::string gif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string("\xff\x00\x00\x00\xff\x00", 6) +
                            std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15) +
                            std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4c\x01\x00", 15) + ";";
    Put("anim.gif", gif);
    Put("still.bmp", SolidBmp(1, 1, 1, 1, 1));
    // "anim" is found as the GIF: kind 4, two frames, GIF frame data attached and frame 0 shown.
    ASSERT_EQ(LoadLayerImage(*engine, *layer, "anim"), 0);
    EXPECT_EQ(layer->fileKind, 4);
    EXPECT_EQ(layer->frameCount, 2);
    ASSERT_NE(GifFramesOf(*layer), nullptr);
    EXPECT_EQ(layer->pixels[0], BgraPixel(255, 0, 0, 255));
    // A still picture loaded into the same layer drops the GIF frame data and sets the frame count
    // back to 1.
    ASSERT_EQ(LoadLayerImage(*engine, *layer, "still"), 0);
    EXPECT_EQ(layer->frameCount, 1);
    EXPECT_EQ(GifFramesOf(*layer), nullptr);
}

}  // namespace
}  // namespace kavrin::test
