// Text rendering: coverage, glyph writing into layers, advance widths and line breaking, with the fonts
// tools/setup installs (Noto CJK, DejaVu).
#include "graphics/text_render.h"

#include <cstring>

#include "graphics/compose.h"
#include "graphics/graphics_fixture.h"
#include "message/message_state.h"
#include "platform/platform.h"

namespace kavrin::test {
namespace {

class TextRenderTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        engine->options.keepGoing = true;
        BuildFontList(*engine);
        ASSERT_GT(FontCount(*engine), 0);
    }

    void UseFont(const char* family) { ASSERT_TRUE(SelectFontByName(*engine, family)) << family; }

    // Queues `text` (UTF-8) into the message as characters of size `size`, with the pen at (x, y).
    void Queue(const char* text, int size, int x, int y) {
        MessageState& m = engine->message;
        const std::string bytes = platform::FromUtf8(text, engine->text.codePage);
        m = MessageState{};
        for (size_t i = 0; i < bytes.size();) {
            const bool two = static_cast<uint8_t>(bytes[i]) >= 0x81;
            m.codes[m.codeCount] = two ? '2' : '1';
            m.sizes[m.codeCount] = static_cast<int16_t>(size);
            m.colours[m.codeCount] = 0xffffff;
            ++m.codeCount;
            i += two ? 2 : 1;
        }
        std::memcpy(m.chars.data(), bytes.data(), bytes.size());
        m.byteCount = static_cast<int32_t>(bytes.size());
        m.penX = x;
        m.penY = y;
    }

    const uint8_t* Pixel(EngineNode* node, int x, int y) { return LayerOf(node)->PixelAt(x, y); }
};

TEST(CoverageTest, InkCountsAndAlphaOfFourByFourBlocks) {
    // Clear bits are ink: a byte holds the 4-pixel groups of two neighbouring cell pixels.
    EXPECT_EQ(kInkCount[0xFF], 0);
    EXPECT_EQ(kInkCount[0x00], 4 * 256 + 4);
    EXPECT_EQ(kInkCount[0x7F], 1 * 256);
    EXPECT_EQ(kInkCount[0xF0], 4);
    const int full = 4 * (kInkCount[0x0F] >> 8), one = kInkCount[0xBF] >> 8;
    EXPECT_EQ(CoverageAlpha(full), 255);
    EXPECT_EQ(CoverageAlpha(0), 0);
    EXPECT_EQ(CoverageAlpha(one), 16);
    EXPECT_EQ(CoverageAlpha(15), 240);
}

TEST(CoverageTest, GlyphSide) {
    EXPECT_EQ(GlyphSide(0), 64);
    EXPECT_EQ(GlyphSide(20), 32 * (112 / 32 + 1));
    EXPECT_EQ(GlyphSide(256), 32 * (1056 / 32 + 1));
}

TEST_F(TextRenderTest, AdvanceWidthsByPitch) {
    UseFont("DejaVu Sans Mono");
    GlyphSize glyph;
    ASSERT_TRUE(RasteriseGlyph(*engine, "a", 20, false, true, glyph));
    EXPECT_EQ(glyph.width, 10);  // a one-byte character of a fixed-pitch font: half the size
    EXPECT_EQ(glyph.height, 20);
    const std::string two = platform::FromUtf8("あ", engine->text.codePage);
    ASSERT_TRUE(RasteriseGlyph(*engine, two, 20, false, true, glyph));
    EXPECT_EQ(glyph.width, 20);

    UseFont("DejaVu Sans");
    GlyphSize aa, plain, space;
    ASSERT_TRUE(RasteriseGlyph(*engine, "i", 20, false, true, aa));
    ASSERT_TRUE(RasteriseGlyph(*engine, "i", 20, false, false, plain));
    ASSERT_TRUE(RasteriseGlyph(*engine, " ", 20, false, true, space));
    EXPECT_GT(aa.width, 4);
    EXPECT_LT(aa.width, 20);
    EXPECT_NEAR(plain.width, aa.width, 2);  // measured alike with and without anti-aliasing
    EXPECT_EQ(space.width, 4);              // no ink: the width of the gap alone
    GlyphSize wide;
    ASSERT_TRUE(RasteriseGlyph(*engine, "W", 20, false, true, wide));
    EXPECT_GT(wide.width, aa.width);
}

TEST_F(TextRenderTest, GlyphsWriteColourAndCoverageInsideTheLayerOnly) {
    UseFont("DejaVu Sans");
    EngineNode* node = AddImage(screen, "t", 1, 0, 0, 40, 30, 0x00000000);
    ResetDirtyLists(screen);
    // A cell reaching past the right edge draws nothing and marks nothing, though it still advances.
    EXPECT_GT(DrawGlyph(*engine, "H", 0x102030, 20, false, true, 25, 0, false, node), 0);
    EXPECT_EQ(LayerOf(screen)->dirtyCount, 0);
    EXPECT_EQ(LayerOf(node)->hasAlpha, 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(Pixel(node, x, y)[3], 0);

    DrawGlyph(*engine, "H", 0x102030, 20, false, true, 0, 0, false, node);
    EXPECT_GT(LayerOf(screen)->dirtyCount, 0);
    int opaque = 0, partial = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const uint8_t* p = Pixel(node, x, y);
            // Replace mode writes the colour everywhere in the cell, coverage in alpha (multiples of 16 or 255).
            ASSERT_EQ(p[0], 0x30);
            ASSERT_EQ(p[1], 0x20);
            ASSERT_EQ(p[2], 0x10);
            ASSERT_TRUE(p[3] == 255 || p[3] % 16 == 0) << int(p[3]);
            opaque += p[3] == 255;
            partial += p[3] > 0 && p[3] < 255;
        }
    }
    EXPECT_GT(opaque, 10);  // the stems of the H
    EXPECT_GT(partial, 0);  // and its anti-aliased edges

    // Without anti-aliasing only ink pixels change, at full alpha.
    EngineNode* plain = AddImage(screen, "p", 2, 0, 0, 40, 30, 0x11223344);
    DrawGlyph(*engine, "H", 0xffffff, 20, false, false, 0, 0, false, plain);
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint8_t* p = Pixel(plain, x, y);
            if (p[3] == 255 && p[0] == 0xff) ++ink;
            else ASSERT_EQ(std::memcmp(p, "\x44\x33\x22\x11", 4), 0);
        }
    EXPECT_GT(ink, 10);
}

TEST_F(TextRenderTest, AccumulateBlendsByTheWrittenFormula) {
    UseFont("DejaVu Sans");
    // A space has no ink: every cell pixel gets coverage 0. Replace writes alpha 0 with the colour; the
    // accumulating blend keeps alpha l (l + 0 - l/256) and moves each channel by (t - c) / (l + 1).
    EngineNode* replaced = AddImage(screen, "r", 1, 0, 0, 20, 20, 0x63646464);
    DrawGlyph(*engine, " ", 0xC8C8C8, 20, false, true, 0, 0, false, replaced);
    EXPECT_EQ(std::memcmp(Pixel(replaced, 5, 5), "\xC8\xC8\xC8\x00", 4), 0);
    EngineNode* blended = AddImage(screen, "b", 2, 0, 0, 20, 20, 0x63646464);  // alpha 99, channels 100
    DrawGlyph(*engine, " ", 0xC8C8C8, 20, false, true, 0, 0, true, blended);
    EXPECT_EQ(std::memcmp(Pixel(blended, 5, 5), "\x65\x65\x65\x63", 4), 0);  // 100 + 100 / 100 = 101
}

TEST_F(TextRenderTest, AGlyphBitmapThatCannotBeHadIsReportedAndDrawsNothing) {
    UseFont("DejaVu Sans");
    EngineNode* node = AddImage(screen, "t", 1, 0, 0, 40, 30, 0x11223344);
    engine->refuseAllocation = [] { return true; };
    GlyphSize glyph;
    EXPECT_FALSE(RasteriseGlyph(*engine, "H", 20, false, true, glyph));
    EXPECT_EQ(engine->errors.lastNumber, 100010);
    EXPECT_TRUE(engine->run.quitRequested);
    EXPECT_EQ(DrawGlyph(*engine, "H", 0xffffff, 20, false, false, 0, 0, false, node), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(std::memcmp(Pixel(node, x, y), "\x44\x33\x22\x11", 4), 0);
    // Memory back, the next character is drawn as ever.
    engine->refuseAllocation = nullptr;
    EXPECT_GT(DrawGlyph(*engine, "H", 0xffffff, 20, false, false, 0, 0, false, node), 0);
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ink += std::memcmp(Pixel(node, x, y), "\xff\xff\xff\xff", 4) == 0;
    EXPECT_GT(ink, 10);
}

struct BreakCase {
    const char* name;
    const char* text;  // the character at the pen, then what follows
    int size, x, y;
    LineBreak result;
    int penX, penY;  // pen afterwards (penX -1: advanced past at least one glyph on the same line)
    int bytePos;     // -1: the text's end
    int codePos;
};

class LineBreakTest : public TextRenderTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(LineBreakTest, Table) {
    UseFont("Noto Sans CJK SC");
    const BreakCase& c = GetParam();
    EngineNode* node = AddImage(screen, "msg", 1, 0, 0, 800, 200, 0);
    engine->graphics.textTarget = node;
    Queue(c.text, c.size, c.x, c.y);
    MessageState& m = engine->message;
    EXPECT_EQ(BreakLine(*engine, m, 800, 200), c.result);
    if (c.penX < 0) EXPECT_GT(m.penX, c.x);
    else EXPECT_EQ(m.penX, c.penX);
    EXPECT_EQ(m.penY, c.penY);
    EXPECT_EQ(m.bytePos, c.bytePos < 0 ? m.byteCount : c.bytePos);
    EXPECT_EQ(m.codePos, c.codePos);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, LineBreakTest,
    ::testing::Values(
        BreakCase{"RoomLeft", "あい", 20, 100, 0, LineBreak::Draw, 100, 0, 0, 0},
        BreakCase{"Size30AtX790", "あ", 30, 790, 0, LineBreak::Draw, 0, 30, 0, 0},
        BreakCase{"OneByteInTheLastCell", "a", 20, 770, 0, LineBreak::Draw, 0, 20, 0, 0},
        BreakCase{"OrdinaryInTheLastCell", "あ", 20, 770, 0, LineBreak::Draw, 0, 20, 0, 0},
        BreakCase{"HangingStopInTheLastCell", "。あ", 20, 770, 0, LineBreak::Handled, -1, 0, 2, 0},
        BreakCase{"HangingSmallKana", "ょ", 20, 770, 0, LineBreak::Handled, -1, 0, 2, 0},
        BreakCase{"BracketWithThreeCellsLeft", "「あ", 20, 740, 0, LineBreak::Draw, 0, 20, 0, 0},
        BreakCase{"OrdinaryWithThreeCellsLeft", "あい", 20, 740, 0, LineBreak::Draw, 740, 0, 0, 0},
        BreakCase{"ExclamationQuestionTogether", "！？あ", 20, 740, 0, LineBreak::Handled, -1, 0, 4, 1},
        BreakCase{"ExclamationAlone", "！あ", 20, 740, 0, LineBreak::Draw, 740, 0, 0, 0},
        BreakCase{"PageFull", "あい", 20, 0, 178, LineBreak::Handled, 0, 178, -1, 0},
        BreakCase{"NewLineFillsThePage", "あい", 20, 790, 160, LineBreak::Handled, 0, 180, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavrin::test
