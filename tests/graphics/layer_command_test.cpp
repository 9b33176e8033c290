// LAYER, LAYERDEL and CMDOPTION run through the scheduler on a title in memory with pictures on disk.
#include "graphics/layer_command.h"

#include <array>
#include <cstring>

#include "graphics/compose.h"
#include "graphics/image_decode.h"
#include "graphics/layer.h"
#include "graphics/layer_operators.h"
#include "script/language_fixture.h"
#include "window/window_record.h"

namespace kavrin::test {
namespace {

using expr::IntegerCode;
using expr::TextCode;

// A 24-bit BMP of width × height pixels; pixel (x, y) from the top has blue x, green y, red `red`.
std::string GradientBmp(int32_t width, int32_t height, uint8_t red) {
    // BMP rows are padded to a multiple of 4 bytes: width 2 gives 6 bytes, rounded up to 8; width
    // 4 gives 12, which stays 12.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    // The 54 bytes are the 14-byte file header followed by the 40-byte info header, and the pixel
    // rows come after them.
    std::string b(54 + stride * height, '\0');
    // Writes v little-endian, as BMP header fields are stored.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    // Offset 10 holds the start of pixel data, 14 the info header size, 18 and 22 the width and
    // height, 26 the plane count and 28 the bits per pixel. A positive height means the rows are
    // stored bottom-up.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1, b[28] = 24;
    for (int32_t row = 0; row < height; ++row)  // bottom-up
        for (int32_t x = 0; x < width; ++x) {
            // Bytes are blue, green, red. Since row counts from the bottom, height - 1 - row is y
            // from the top; in a.bmp, pixel (1, 0) is blue 1, green 0, red 50.
            const size_t at = 54 + row * stride + x * 3;
            b[at] = static_cast<char>(x), b[at + 1] = static_cast<char>(height - 1 - row), b[at + 2] = static_cast<char>(red);
        }
    return b;
}

// Two 1 x 1 images: frame 0 red, frame 1 green.
std::string TwoFrameGif() {
    // The lengths are given explicitly because the data contains NUL bytes, which would end a
    // plain C string early.
    return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string("\xff\x00\x00\x00\xff\x00", 6) +
           std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15) +
           std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4c\x01\x00", 15) + ";";
}

class LayerCommandTest : public LanguageTest {
protected:
    // Window 0 is 64 x 48 with its screen layer. Each test's temporary folder becomes exeDir,
    // holding a.bmp (2 x 2, red 50), wide.bmp (4 x 3, red 60) and anim.gif.
    void SetUp() override {
        LanguageTest::SetUp();
        engine->options.keepGoing = true;  // the tests make several refusals in one run
        engine->windows[0].width = 64;
        engine->windows[0].height = 48;
        ASSERT_TRUE(CreateEngineWindow(*engine, 0));
        CreateScreenLayer(*engine);
        const std::string folder = MakeTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        engine->paths.exeDir = folder + "/";
        engine->config.pictureOrder = {2, 1, 3, 4, 5, 0, 0, 0};
        WriteFile(folder + "/a.bmp", GradientBmp(2, 2, 50));
        WriteFile(folder + "/wide.bmp", GradientBmp(4, 3, 60));
        WriteFile(folder + "/anim.gif", TwoFrameGif());
    }
    // One LAYER (0), LAYERDEL (2) or CMDOPTION (9) per frame: each is followed by a long wait.
    void Command(uint8_t command, std::vector<Argument> arguments) {
        Add(command, std::move(arguments));
        Stop();
    }
    static Argument Name(const std::string& name) { return {0, TextCode(name)}; }
    // op selects how the value combines with the current one: 0 sets it, 1 adds, 2 subtracts, 3
    // multiplies, 4 divides, and 5 leaves it as it is. The CombineLikeTheirKinds table bears these
    // out.
    static Argument Int(uint8_t id, int64_t value, uint8_t op = 0) { return {id, IntegerCode(value), 1, op}; }
    static Argument Text(uint8_t id, const std::string& text) { return {id, TextCode(text)}; }
    // kind 1 looks up folder layers (the tests pass it for "menu" and "box"), and the default 0
    // looks up image layers; a layer of the other kind is not found.
    Layer* Find(const std::string& path, int kind = 0) { return LayerOf(FindLayerQuietly(*engine, path, kind)); }
    Layer& Screen() { return *LayerOf(engine->windows[0].rootLayer); }
};

// Start runs the first command, and each Step runs the next one, so the checks between Steps see
// one command's effect at a time.
TEST_F(LayerCommandTest, NumberedLayersTakeTheirNumberAsKeyAndOrderNeverDropsBelowOne) {
    Command(0, {Name("chara"), Int(1, 3), Text(9, "a")});
    Command(0, {Name("chara.3"), Int(8, 5, 2)});
    Command(0, {Name("chara"), Int(1, 3), Int(8, 10, 1)});
    Command(0, {Name("chara.3"), Int(8, 0, 4)});  // division by 0: the key stays
    Command(0, {Name("extra"), Text(9, "a"), Int(8, 7)});
    Start();
    // Argument 1 = 3 appended ".3" to the name, and the number became the order key.
    EngineNode* node = FindLayerQuietly(*engine, "W0/chara.3", 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->orderKey, 3);
    EXPECT_EQ(LayerOf(node)->fileName, "a.bmp");
    EXPECT_EQ(LayerOf(node)->width, 2);
    Step();
    // 3 - 5 = -2, raised to the order floor of 1.
    EXPECT_EQ(node->orderKey, 1);
    Step();
    // 1 + 10 = 11.
    EXPECT_EQ(node->orderKey, 11);
    Step();
    EXPECT_EQ(node->orderKey, 11);
    Step();
    EngineNode* extra = FindLayerQuietly(*engine, "W0/extra", 0);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->orderKey, 7);
    // The sibling list runs in ascending key order, so key 7 comes just before key 11.
    EXPECT_EQ(extra->nextSibling, node);  // drawn below chara.3 (key 11)
    EXPECT_EQ(TakeError(), 0);
}

// Opacity is argument 3 and the mask level argument 13. Plain assignment stores any value, while
// an operator clamps the result to 0..256.
TEST_F(LayerCommandTest, OpacityAndMaskLevelClampOnlyWhenCombined) {
    Command(0, {Name("a"), Int(1, 1), Text(9, "a"), Int(3, 300), Int(13, -5)});
    Command(0, {Name("a.1"), Int(3, 200)});
    Command(0, {Name("a.1"), Int(3, 100, 1), Int(13, 300, 2)});
    Command(0, {Name("a.1"), Int(3, 3, 3), Int(13, 0, 4)});
    Start();
    Layer* a = Find("W0/a.1");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->opacity, 300);  // stored as given; drawn as 256
    EXPECT_EQ(a->maskLevel, -5);
    Step();
    EXPECT_EQ(a->opacity, 200);
    Step();
    // 200 + 100 = 300, clamped to 256; the mask level -5 - 300 = -305 is clamped to 0.
    EXPECT_EQ(a->opacity, 256);
    EXPECT_EQ(a->maskLevel, 0);
    Step();
    // 256 * 3 = 768, clamped to 256; dividing the mask level 0 by 0 keeps the current 0.
    EXPECT_EQ(a->opacity, 256);
    EXPECT_EQ(a->maskLevel, 0);
    EXPECT_EQ(TakeError(), 0);
}

// Columns: the clamped operator keeps results in 0..256, the plain one does not clamp, and the
// order one raises results below 1 to 1. For example, 100 - 300 gives 0, -200 and 1, while 100 / 3
// gives 33 in all three.
TEST(LayerOperators, CombineLikeTheirKinds) {
    struct Case {
        int64_t current;
        uint8_t op;
        int64_t value;
        int64_t clamped, plain, order;
    };
    const int64_t big = INT64_MAX;
    const Case cases[] = {
        {200, 0, 300, 300, 300, 300},     {200, 0, -7, -7, -7, -7},          {200, 1, 100, 256, 300, 300},
        {3, 1, -10, -7, -7, -7},          {100, 2, 300, -0, -200, 1},        {3, 2, 5, 0, -2, 1},
        {100, 3, 3, 256, 300, 300},       {100, 3, -1, 0, -100, 1},          {100, 4, 0, 100, 100, 100},
        {100, 4, 3, 33, 33, 33},          {100, 4, -2, 0, -50, 1},           {5, 5, 2, 5, 5, 5},
        {big, 1, 1, 256, INT64_MIN, INT64_MIN}, {INT64_MIN, 4, -1, 0, INT64_MIN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " op " + std::to_string(c.op) + " " + std::to_string(c.value));
        EXPECT_EQ(ClampedOperator(c.current, c.op, c.value), c.clamped);
        EXPECT_EQ(PlainOperator(c.current, c.op, c.value), c.plain);
        EXPECT_EQ(OrderOperator(c.current, c.op, c.value), c.order);
    }
}

TEST_F(LayerCommandTest, NewLayersNeedAKeyAFileAndFoldersBothSizes) {
    Command(0, {Name("nokey"), Text(9, "a")});
    Command(0, {Name("ghost"), Int(3, 10)});
    Command(9, {Int(2, 0x100)});  // low byte 0
    Command(0, {Name("quiet"), Int(3, 10)});
    Command(0, {Name("menu/"), Int(8, 2), Int(6, 20)});
    Command(0, {Name("menu/"), Int(6, 20), Int(7, 10)});
    Command(0, {Name("menu/"), Int(8, 2), Text(9, "a")});
    Command(0, {Name("menu/"), Int(8, 2), Int(6, 20), Int(7, 10)});
    Command(0, {Name("menu/"), Text(9, "a")});
    Command(0, {Name("menu/pic"), Int(1, 1), Text(9, "a"), Int(6, 3)});
    Command(0, {Name("menu/pic"), Int(1, 1), Int(6, 3), Int(7, 3)});
    Command(0, {Name("nofolder/pic"), Int(1, 1), Text(9, "a")});
    Start();
    // "nokey" has a file but no number argument 1, so it is refused and not created.
    EXPECT_EQ(TakeError(), 100240);
    EXPECT_EQ(Find("W0/nokey"), nullptr);
    // One entry per later command, in order: ghost, CMDOPTION, quiet, the five "menu/" commands,
    // the two "menu/pic" commands and "nofolder/pic"; 0 means no error. Only the fourth "menu/"
    // command, with key, width and height and no file, creates the folder.
    const int32_t expected[] = {101230, 0, 0, 100241, 100240, 101280, 0, 101280, 100243, 100244, 100230};
    for (int32_t error : expected) {
        Step();
        EXPECT_EQ(TakeError(), error);
    }
    // Argument 2 of CMDOPTION stored the low byte of 0x100, which is 0, in commandOptions[0].
    // After that, "quiet" was refused without an error and nothing was created.
    EXPECT_EQ(engine->commandOptions[0], 0);
    EXPECT_EQ(engine->commandOptions[1], 1);
    EXPECT_EQ(Find("W0/quiet"), nullptr);
    Layer* menu = Find("W0/menu", 1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->node->orderKey, 2);
    EXPECT_EQ(menu->width, 20);
    EXPECT_EQ(menu->height, 10);
    // The image layer was created and loaded before its size was refused.
    ASSERT_NE(Find("W0/menu/pic.1"), nullptr);
    EXPECT_EQ(Find("W0/menu/pic.1")->width, 2);
}

TEST_F(LayerCommandTest, MovingMarksTheOldAndTheNewArea) {
    // a.bmp is 2 x 2 at (5, 6), and the second command adds 20 to x.
    Command(0, {Name("a"), Int(1, 1), Text(9, "a"), Int(4, 5), Int(5, 6)});
    Command(0, {Name("a"), Int(1, 1), Int(4, 20, 1)});
    Command(0, {Name("a"), Int(1, 1), Int(4, 25)});  // no move: nothing marked
    Start();
    // Clears the marks left by creating the layer, so only the move's marks are collected.
    ResetDirtyLists(engine->layerRoot.firstChild);
    Step();
    Layer& screen = Screen();
    std::vector<std::array<int64_t, 4>> marked;
    // Collects the screen layer's used slots in slot order.
    for (int j = 0; j < kDirtySlots; ++j)
        if (screen.dirtyUsed[j]) {
            const LayerRect& r = screen.dirtyRects[j];
            marked.push_back({r.left, r.top, r.right, r.bottom});
        }
    // The 2 x 2 picture at x 5 gives left 5 and right 6, so right and bottom here name the last
    // covered column and row. The old area comes first, then the new one.
    EXPECT_EQ(marked, (std::vector<std::array<int64_t, 4>>{{5, 6, 6, 7}, {25, 6, 26, 7}}));
    EXPECT_EQ(Find("W0/a.1")->x, 25);
    ResetDirtyLists(engine->layerRoot.firstChild);
    Step();
    EXPECT_EQ(screen.dirtyCount, 0);
}

TEST_F(LayerCommandTest, CoordinatesKeep32BitsAndShowAndBlendTheirLowByte) {
    // Argument 4 is x, 5 is y, 2 is show, 17 is blend mode and 16 is mask softness. Only 32 bits
    // of x are kept, so (1 << 32) + 7 becomes 7.
    Command(0, {Name("a"), Int(1, 1), Text(9, "a"), Int(4, (int64_t{1} << 32) + 7), Int(5, -3), Int(2, 0x102),
                Int(17, 300), Int(16, -40)});
    Command(0, {Name("a"), Int(1, 1), Int(4, 0x7fffffff, 1)});
    Start();
    Layer* a = Find("W0/a.1");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, 7);
    EXPECT_EQ(a->y, -3);
    // Only the low byte of 0x102 is kept.
    EXPECT_EQ(a->visible, 2);
    EXPECT_EQ(a->blendMode, 300 & 0xFF);  // stored; modes above 18 are drawn as mode 0
    EXPECT_EQ(a->maskSoftness, -40);
    Step();
    // In 32 bits, 7 + 0x7fffffff wraps: 2147483654 - 4294967296 = -2147483642, which is INT32_MIN
    // + 6.
    EXPECT_EQ(a->x, INT32_MIN + 6);
}

TEST_F(LayerCommandTest, FramesOfGifLayersAndTheRangeCheck) {
    // Argument 18 is the frame index; the first command loads both frames and shows frame 0.
    Command(0, {Name("g"), Int(1, 1), Text(9, "anim")});
    Command(0, {Name("g"), Int(1, 1), Int(18, 1, 1)});
    Command(0, {Name("g"), Int(1, 1), Int(18, 2)});
    Command(0, {Name("b"), Int(1, 1), Text(9, "a"), Int(18, -1)});
    Start();
    Layer* g = Find("W0/g.1");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->frameCount, 2);
    EXPECT_EQ(g->pixels[0], BgraPixel(255, 0, 0, 255));
    Step();
    // 0 + 1 = 1, and the shown pixels change to that frame's colour.
    EXPECT_EQ(g->frameIndex, 1);
    EXPECT_EQ(g->pixels[0], BgraPixel(0, 255, 0, 255));
    Step();
    EXPECT_EQ(TakeError(), 100160);
    EXPECT_EQ(g->frameIndex, 2);  // left at the refused value
    Step();
    EXPECT_EQ(TakeError(), 100160);
    // -1 is refused with 100160 as well, and the value is stored anyway.
    EXPECT_EQ(Find("W0/b.1")->frameIndex, -1);
}

TEST_F(LayerCommandTest, SizingCutsPicturesAndClearsFolders) {
    // wide.bmp is 4 x 3, cut to width 2 and taller than the file, with height 4.
    Command(0, {Name("w"), Int(1, 1), Text(9, "wide"), Int(6, 2), Int(7, 4)});
    Command(0, {Name("box/"), Int(8, 1), Int(6, 8), Int(7, 8)});
    Command(0, {Name("box/"), Int(6, 12)});
    Start();
    Layer* w = Find("W0/w.1");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->width, 2);
    ASSERT_EQ(w->height, 4);
    // The buffer holds (height + 1) rows plus 4 more bytes: for 2 x 4 that is 5 * 2 * 4 + 4 = 44
    // bytes.
    EXPECT_EQ(w->pixels.size() * 4, static_cast<size_t>((4 + 1) * 2 * 4 + 4));
    // Top-left 2 x 3 kept (blue = x, green = y from the top), the fourth row opaque black.
    EXPECT_EQ(*w->PixelAt(1, 2), 1);
    EXPECT_EQ(*(w->PixelAt(1, 2) + 1), 2);
    EXPECT_EQ(*(w->PixelAt(1, 2) + 2), 60);
    uint32_t bottom;
    std::memcpy(&bottom, w->PixelAt(1, 3), 4);
    EXPECT_EQ(bottom, BgraPixel(0, 0, 0, 255));
    EXPECT_EQ(w->pixelsChanged, 0);  // a cut is no filter: naming the same file keeps the cut picture
    Step();
    Step();
    Layer* box = Find("W0/box", 1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->width, 12);
    EXPECT_EQ(box->height, 8);
    // Only the width changed: 9 rows of 12 pixels, plus 4 bytes, gives 436 bytes.
    EXPECT_EQ(box->pixels.size() * 4, static_cast<size_t>((8 + 1) * 12 * 4 + 4));
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(LayerCommandTest, AlphaComesFromTheBlueOfALayerOfTheSameSize) {
    // Argument 10 names the layer whose blue gives the alpha. The second Step's "nothing" reports
    // no error and does not stop the engine.
    Command(0, {Name("m"), Int(1, 1), Text(9, "a")});
    Command(0, {Name("p"), Int(1, 1), Text(9, "a"), Text(10, "m"), Int(11, 1)});
    Command(0, {Name("p"), Int(1, 1), Text(10, "nothing")});
    Command(0, {Name("q"), Int(1, 1), Text(9, "wide"), Text(10, "m.1")});
    Start();
    Step();
    Layer* p = Find("W0/p.1");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->hasAlpha, 1);
    // a.bmp has blue = x, so the mask's pixel (1, 0) gives alpha 1 and (0, 1) gives alpha 0.
    EXPECT_EQ(*(p->PixelAt(1, 0) + 3), 1);  // blue of (1, 0) is 1
    EXPECT_EQ(*(p->PixelAt(0, 1) + 3), 0);
    Step();
    EXPECT_EQ(TakeError(), 0);
    EXPECT_FALSE(engine->run.quitRequested);
    Step();
    // wide.bmp is 4 x 3 and the mask 2 x 2, so q keeps no alpha.
    EXPECT_TRUE(engine->run.quitRequested);  // sizes differ: a message box, then the engine ends
    EXPECT_EQ(Find("W0/q.1")->hasAlpha, 0);
}

// Copied alpha and cuts are no filter: naming the same file again keeps the layer's pixels and reads nothing.
TEST_F(LayerCommandTest, NamingTheSamePictureAgainKeepsCopiedAlphaAndCuts) {
    Command(0, {Name("m"), Int(1, 1), Text(9, "a")});
    Command(0, {Name("p"), Int(1, 1), Text(9, "a"), Text(10, "m"), Int(11, 1)});
    Command(0, {Name("p"), Int(1, 1), Text(9, "a")});
    Command(0, {Name("c"), Int(1, 1), Text(9, "wide"), Int(6, 2), Int(7, 2)});
    Command(0, {Name("c"), Int(1, 1), Text(9, "wide.bmp")});
    Start();
    Step();
    Layer* p = Find("W0/p.1");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->hasAlpha, 1);
    ASSERT_EQ(*(p->PixelAt(1, 0) + 3), 1);
    // A new file under the same name: a second read would show its red of 99.
    WriteFile(engine->paths.exeDir + "a.bmp", GradientBmp(2, 2, 99));
    Step();
    EXPECT_EQ(p->hasAlpha, 1);
    EXPECT_EQ(*(p->PixelAt(1, 0) + 3), 1);
    EXPECT_EQ(*(p->PixelAt(1, 0) + 2), 50);
    Step();
    Layer* c = Find("W0/c.1");
    ASSERT_NE(c, nullptr);
    // "wide.bmp" names the same picture as "wide": the layer stays the 2 x 2 cut with red 60.
    WriteFile(engine->paths.exeDir + "wide.bmp", GradientBmp(4, 3, 99));
    Step();
    EXPECT_EQ(c->width, 2);
    EXPECT_EQ(c->height, 2);
    EXPECT_EQ(*(c->PixelAt(1, 1) + 2), 60);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(LayerCommandTest, FailedLoadStopsTheEngine) {
    // A file that cannot be found reports 100100 and sets quitRequested even with keepGoing on.
    Command(0, {Name("a"), Int(1, 1), Text(9, "missing")});
    Start();
    EXPECT_EQ(TakeError(), 100100);
    EXPECT_TRUE(engine->run.quitRequested);
}

TEST_F(LayerCommandTest, LayerDelRemovesLayersAndIgnoresMissingOnes) {
    // Start creates the 8 x 8 folder box, and the first Step creates the 2 x 2 picture at x 3
    // inside it.
    Command(0, {Name("box/"), Int(8, 1), Int(6, 8), Int(7, 8)});
    Command(0, {Name("box/a"), Int(1, 1), Text(9, "a"), Int(4, 3)});
    Command(2, {Name("missing")});
    Command(2, {Name("nofolder/x")});
    Command(2, {Name("box/a"), Int(1, 1)});
    Command(2, {Name("box/")});
    Start();
    Step();
    // Marks are cleared after the setup, so the deletion's mark is the only one in box's list.
    ResetDirtyLists(engine->layerRoot.firstChild);
    Step();
    Step();
    // Neither the missing layer nor the missing folder on the path reported an error.
    EXPECT_EQ(TakeError(), 0);
    Layer* box = Find("W0/box", 1);
    ASSERT_NE(box, nullptr);
    Step();
    EXPECT_EQ(Find("W0/box/a.1"), nullptr);
    EXPECT_EQ(box->node->childCount, 0);
    ASSERT_TRUE(box->dirtyUsed[0]);
    // Deleting box/a.1 marks its old area in its folder: x 3, width 2, giving left 3 and right 4.
    EXPECT_EQ(box->dirtyRects[0].left, 3);
    EXPECT_EQ(box->dirtyRects[0].right, 4);
    Step();
    EXPECT_EQ(Find("W0/box", 1), nullptr);
    EXPECT_EQ(TakeError(), 0);
}

}  // namespace
}  // namespace kavrin::test
