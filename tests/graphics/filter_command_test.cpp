// FILTER through the scheduler: which selector decides, the checks and their errors, where results go,
// hasAlpha, pixelsChanged, and the operations between two or three layers.
#include "graphics/filter_command.h"

#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/text_render.h"
#include "script/language_fixture.h"
#include "window/window_record.h"

namespace kavrin::test {
namespace {

using expr::IntegerCode;
using expr::TextCode;

constexpr uint8_t kFilter = 1;

// Pixel (x, y) from the top of a gradient picture: blue x, green y, red `red`, opaque.
uint32_t Gradient(int x, int y, int red = 0) {
    return 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x);
}

class FilterCommandTest : public LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        BuildFontList(*engine);
        engine->options.keepGoing = true;  // several refusals in one run
        engine->windows[0].width = 64;
        engine->windows[0].height = 48;
        ASSERT_TRUE(CreateEngineWindow(*engine, 0));
        CreateScreenLayer(*engine);
    }
    // An image layer under W0 (or `parent`) holding the gradient with red `red`.
    Layer* AddImage(const std::string& name, int64_t key, int w, int h, int red = 0, EngineNode* parent = nullptr) {
        auto* node = new EngineNode();
        node->SetName(name);
        InsertChild(parent ? parent : engine->windows[0].rootLayer, node, key);
        Layer* layer = CreateLayerRecord(*engine, node);
        EXPECT_EQ(ResizeLayerBuffer(*engine, *layer, w, h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(*layer, x, y, Gradient(x, y, red));
        return layer;
    }
    static uint32_t Get(const Layer& layer, int x, int y) {
        uint32_t p;
        std::memcpy(&p, layer.PixelAt(x, y), 4);
        return p;
    }
    static void Set(Layer& layer, int x, int y, uint32_t p) { std::memcpy(layer.PixelAt(x, y), &p, 4); }
    Layer* Find(const std::string& path, int kind = 0) { return LayerOf(FindLayerQuietly(*engine, path, kind)); }

    // One FILTER per frame.
    void Filter(std::vector<Argument> arguments) {
        Add(kFilter, std::move(arguments));
        Stop();
    }
    static Argument Text(uint8_t id, const std::string& text) { return {id, TextCode(text)}; }
    static Argument Int(uint8_t id, int64_t value) { return {id, IntegerCode(value)}; }
    static Argument Value(int64_t value) { return {7, IntegerCode(value)}; }
    static Argument On(uint8_t selector, int64_t value = 1) { return Int(selector, value); }
    static std::vector<Argument> Rect(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        return {Int(9, x1), Int(10, y1), Int(11, x2), Int(12, y2)};
    }
    static std::vector<Argument> Join(std::vector<Argument> a, const std::vector<Argument>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(FilterCommandTest, TheFirstSelectorInTheTestOrderDecidesAndItsValueIsChecked) {
    Layer* a = AddImage("a", 1, 2, 2, 100);
    Filter({Text(0, "a"), On(36), On(29), Value(138)});  // brightness is tested before negative
    Filter({Text(0, "a"), On(29), Value(257)});
    Filter({Text(0, "a"), On(29), Value(-1)});  // taken as unsigned: far out of range
    Filter({Text(0, "missing"), On(36)});      // a missing target: nothing, no error
    Filter({Text(0, "a")});                    // no selector: nothing
    Start();
    EXPECT_EQ(Get(*a, 1, 1), 0xFF6E0B0Bu);
    EXPECT_EQ(a->pixelsChanged, 1);
    Step();
    EXPECT_EQ(TakeError(), 101000);
    Step();
    EXPECT_EQ(TakeError(), 101000);
    EXPECT_EQ(Get(*a, 1, 1), 0xFF6E0B0Bu);
    Step();
    Step();
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(FilterCommandTest, ASubRectangleCropsTheTargetOrGoesToTheDestination) {
    Layer* a = AddImage("a", 1, 4, 3);
    a->hasAlpha = 1;
    Filter(Join({Text(0, "a"), Text(2, "b"), On(36)}, Rect(1, 1, 2, 2)));
    Filter(Join({Text(0, "a"), On(36)}, Rect(-5, 1, 2, 9)));  // clamped to columns 0..2, rows 1..2
    Start();
    Layer* b = Find("W0/b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->node->orderKey, 1);
    EXPECT_EQ((std::array{b->width, b->height}), (std::array{2, 2}));
    EXPECT_EQ(Get(*b, 0, 0), 0xFFFFFEFEu);  // the negative of (1, 1)
    EXPECT_EQ(Get(*b, 1, 1), 0xFFFFFDFDu);
    EXPECT_EQ(b->hasAlpha, 1);
    EXPECT_EQ(b->pixelsChanged, 1);
    EXPECT_EQ(a->width, 4);  // the target keeps its picture
    Step();
    EXPECT_EQ((std::array{a->width, a->height}), (std::array{3, 2}));
    EXPECT_EQ(Get(*a, 0, 0), 0xFFFFFEFFu);
    EXPECT_EQ(Get(*a, 2, 1), 0xFFFFFDFDu);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(FilterCommandTest, FillsAndThresholdWorkInPlaceOrOnAFullCopy) {
    Layer* a = AddImage("a", 1, 3, 2);
    Filter({Text(0, "a"), On(38), Value(255)});
    Filter(Join({Text(0, "a"), On(38), Value(255)}, Rect(0, 0, 0, 0)));
    Filter(Join({Text(0, "a"), Text(2, "b"), On(37, 2), Value(0x123456)}, Rect(1, 0, 1, 0)));
    Filter(Join({Text(0, "a"), On(39), Value(0x80FF0000)}, Rect(2, 1, 2, 1)));
    Filter({Text(0, "a"), On(30), Value(0)});
    Start();
    EXPECT_EQ(a->hasAlpha, 0);  // alpha 255 over the whole picture
    Step();
    EXPECT_EQ(a->hasAlpha, 1);  // over a part of it
    Step();
    Layer* b = Find("W0/b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((std::array{b->width, b->height}), (std::array{3, 2}));
    EXPECT_EQ(Get(*b, 1, 0), 0xFF123456u);
    EXPECT_EQ(Get(*b, 2, 1), Gradient(2, 1));
    EXPECT_EQ(b->hasAlpha, 1);  // the fill's own value 2
    EXPECT_EQ(Get(*a, 1, 0), Gradient(1, 0));
    Step();
    EXPECT_EQ(Get(*a, 2, 1), 0x80FF0000u);
    EXPECT_EQ((std::array{a->width, a->height}), (std::array{3, 2}));
    Step();
    EXPECT_EQ(Get(*a, 0, 0), 0xFFFFFFFFu);  // threshold 0: all white, alpha kept
    EXPECT_EQ(Get(*a, 2, 1), 0x80FFFFFFu);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(FilterCommandTest, RefusalsLeaveEveryLayerAsItWas) {
    Layer* a = AddImage("a", 1, 4, 4);
    struct Case {
        std::vector<Argument> arguments;
        int32_t error;
    };
    const std::vector<Case> cases = {
        {Join({Text(0, "a"), On(33), Value(2)}, {Int(9, 0)}), 101283},
        {Join({Text(0, "a"), On(35), Value(2)}, {Int(12, 1)}), 101284},
        {Join({Text(0, "a"), On(19, 1), Value(90)}, {Int(10, 0)}), 101282},
        {Join({Text(0, "a"), Text(2, "b"), On(43)}, {Int(11, 1)}), 101281},
        {{Text(0, "a"), On(23)}, 101298},
        {{Text(0, "a"), On(25)}, 101298},
        {{Text(0, "a"), On(41)}, 101296},
        {{Text(0, "a"), On(44)}, 101297},
        {{Text(0, "a"), Text(2, "b/"), On(36)}, 101291},
        {{Text(0, "a"), Text(4, "c/"), On(36)}, 101291},
        {{Text(0, "a"), On(15), Int(13, 8193), Int(14, 2)}, 101000},
        {{Text(0, "a"), On(15), Int(13, 2)}, 101000},
        {{Text(0, "a"), On(16, 2), Int(13, 2), Int(14, 2)}, 101000},
        {{Text(0, "a"), On(18, 3), Int(13, 2), Int(14, 2)}, 101000},
        {{Text(0, "a"), On(19, 3), Value(90)}, 101000},
        {{Text(0, "a"), On(28), Value(16)}, 101000},
        {{Text(0, "a"), On(31), Value(2)}, 101000},
        {{Text(0, "a"), Text(2, "b"), On(21), Value(0x1000000)}, 101000},
    };
    for (const Case& c : cases) Filter(c.arguments);
    Start();
    for (size_t i = 0; i < cases.size(); ++i) {
        if (i > 0) Step();
        EXPECT_EQ(TakeError(), cases[i].error) << "case " << i;
    }
    EXPECT_EQ(a->width, 4);
    EXPECT_EQ(Get(*a, 3, 3), Gradient(3, 3));
    EXPECT_EQ(a->pixelsChanged, 0);
    EXPECT_EQ(Find("W0/b"), nullptr);
}

TEST_F(FilterCommandTest, StampsAndMasksMeetTheDestinationAtX1Y1) {
    Layer* top = AddImage("top", 1, 2, 2);
    Layer* under = AddImage("under", 2, 3, 3, 200);
    Set(*top, 0, 0, 0x80000000u);  // half-transparent black
    Set(*top, 1, 1, Gradient(2, 2, 200));
    // Stamp at (1, 1): only the top-left pixel of `top` falls on (1, 1) ... (2, 2) of `under`.
    Filter(Join({Text(0, "top"), Text(2, "under"), On(23)}, {Int(9, 1), Int(10, 1)}));
    Filter(Join({Text(0, "top"), Text(2, "under"), On(27)}, {Int(9, 1), Int(10, 1)}));
    Filter(Join({Text(0, "top"), Text(2, "under"), On(26)}, {Int(9, 1), Int(10, 1)}));
    Start();
    // Alpha over onto alpha 255: A = 255, g = Reciprocal[255][128] = 128; 1 + ((0 - 1) * 128 >> 8) = 0.
    EXPECT_EQ(Get(*under, 1, 1), 0xFF640000u);
    EXPECT_EQ(Get(*under, 2, 2), Gradient(2, 2, 200));
    EXPECT_EQ(Get(*under, 0, 0), Gradient(0, 0, 200));
    EXPECT_EQ(under->hasAlpha, 1);
    Step();
    // Equality mask over the overlap: equal pixels stay, the others become 0.
    EXPECT_EQ(Get(*under, 2, 2), Gradient(2, 2, 200));
    EXPECT_EQ(Get(*under, 2, 1), Gradient(1, 0));
    EXPECT_EQ(Get(*under, 1, 1), 0u);
    EXPECT_EQ(Get(*under, 0, 0), Gradient(0, 0, 200));
    Step();
    // Difference mask: equal pixels become 0, the others take the target's.
    EXPECT_EQ(Get(*under, 2, 2), 0u);
    EXPECT_EQ(Get(*under, 1, 1), 0x80000000u);
    EXPECT_EQ(Get(*under, 2, 0), Gradient(2, 0, 200));
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(FilterCommandTest, CrossFadeWritesTheThirdLayer) {
    AddImage("from", 1, 2, 1, 0);
    Layer* to = AddImage("to", 2, 3, 1, 200);
    // op = 128: x + ((128 (y - x)) >> 8) per byte; the third layer shows `to` outside the overlap.
    Filter(Join({Text(0, "from"), Text(2, "to"), Text(4, "mix"), Int(5, 7), On(25), Value(127)}, {Int(9, 1)}));
    Filter({Text(0, "from"), Text(2, "to"), On(25), Value(999)});  // no third layer: into `to`, op 256
    Start();
    Layer* mix = Find("W0/mix.7");
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->node->orderKey, 7);
    EXPECT_EQ((std::array{mix->width, mix->height}), (std::array{3, 1}));
    EXPECT_EQ(Get(*mix, 0, 0), Gradient(0, 0, 200));
    EXPECT_EQ(Get(*mix, 1, 0), 0xFF640000u);  // from (0, 0) and to (1, 0): red 100, blue 0 + (1 >> 1) = 0
    EXPECT_EQ(Get(*mix, 2, 0), 0xFF640001u);  // from (1, 0) and to (2, 0): blue 1 + (128 >> 8) = 1
    EXPECT_EQ(mix->hasAlpha, 1);
    Step();
    EXPECT_EQ(Get(*to, 1, 0), Gradient(1, 0, 200));  // op 256 takes the destination
    EXPECT_EQ(to->hasAlpha, 1);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(FilterCommandTest, CropTrimExchangeScaleAndRotate) {
    Layer* a = AddImage("a", 1, 4, 3);
    a->opacity = 99;
    a->x = 5;
    a->fileName = "a.png";
    Layer* b = AddImage("b", 2, 1, 1);
    b->x = 11;
    Filter(Join({Text(0, "a"), Text(2, "b"), On(41)}, Rect(1, 1, 3, 1)));
    Filter({Text(0, "a"), Text(2, "b"), On(44)});
    // After the exchange the first picture answers to "b".
    Filter({Text(0, "b"), On(17, 1), Int(13, 4), Int(14, 3)});  // bicubic at the same size copies
    Filter({Text(0, "b"), On(19, 2), Value(450)});              // 450 mod 360: a quarter turn, method 12
    Start();
    EXPECT_EQ((std::array{b->width, b->height}), (std::array{3, 1}));
    EXPECT_EQ(Get(*b, 0, 0), Gradient(1, 1));
    EXPECT_EQ(b->opacity, 99);
    EXPECT_EQ(b->x, 5);
    EXPECT_EQ(b->fileName, "a.png");
    Step();
    // Names, keys and places change hands; with exchange 2 the display settings too.
    EXPECT_EQ(a->node->nodeName, "b");
    EXPECT_EQ(b->node->nodeName, "a");
    EXPECT_EQ((std::array{a->node->orderKey, b->node->orderKey}), (std::array<int64_t, 2>{2, 1}));
    EXPECT_EQ(Find("W0/a"), b);
    EXPECT_EQ(a->x, 5);  // b had taken a's place by the crop
    EXPECT_EQ(b->opacity, 99);
    EXPECT_EQ(a->opacity, 99);
    Step();
    EXPECT_EQ(Get(*a, 3, 2), Gradient(3, 2));
    EXPECT_EQ(a->hasAlpha, 0);
    Step();
    // 4 x 3 about (2, 1) in memory rows: column x of row y takes column 2 - (y - 1), row 1 + (x - 2).
    EXPECT_EQ(a->hasAlpha, 1);
    EXPECT_EQ(Get(*a, 2, 1), Gradient(2, 1));  // memory row 1 is row 1 from the top as well
    EXPECT_EQ(Get(*a, 0, 1), 0u);              // source column 2, memory row -1
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(FilterCommandTest, TrimKeepsTheEdgesOfItsBitsAndAFolderIsComposedFirst) {
    Layer* a = AddImage("a", 1, 5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) Set(*a, x, y, 0);
    Set(*a, 1, 2, 0x01000000u);
    Set(*a, 3, 1, 0xFF000000u);
    a->hasAlpha = 1;
    Filter({Text(0, "a"), Text(2, "t"), On(28), Value(8 | 1)});  // top and right only
    Filter({Text(0, "a"), On(28), Value(15)});
    EngineNode* folder = CreateFolderLayer(*engine, "W0/f", 3, 2, 5);
    AddImage("child", 1, 2, 2, 50, folder)->x = 1;
    Filter({Text(0, "f/"), Text(2, "copy"), On(42)});
    Start();
    Layer* t = Find("W0/t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ((std::array{t->width, t->height}), (std::array{4, 3}));  // columns 0..3, rows 1..3
    EXPECT_EQ(Get(*t, 3, 0), 0xFF000000u);
    Step();
    EXPECT_EQ((std::array{a->width, a->height}), (std::array{3, 2}));
    EXPECT_EQ(Get(*a, 0, 1), 0x01000000u);
    Step();
    Layer* copy = Find("W0/copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ((std::array{copy->width, copy->height}), (std::array{3, 2}));
    EXPECT_EQ(Get(*copy, 2, 1), Gradient(1, 1, 50));
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(FilterCommandTest, ExtremeRectanglesAndValuesStayInsideThePictures) {
    constexpr int64_t kLow = -2147483648LL, kHigh = 2147483647LL;
    Layer* a = AddImage("a", 1, 3, 2);
    AddImage("b", 2, 2, 2);
    Filter(Join({Text(0, "a"), Text(2, "n"), On(15), Int(13, 5), Int(14, 4)}, Rect(kLow, kLow, kHigh, kHigh)));
    Filter(Join({Text(0, "a"), Text(2, "l"), On(16, 1), Int(13, 5), Int(14, 4)}, Rect(kLow, -1, 1, kHigh)));
    Filter(Join({Text(0, "a"), Text(2, "b"), On(23)}, {Int(9, kHigh), Int(10, kLow)}));
    Filter(Join({Text(0, "a"), Text(2, "b"), On(25), Value(0xFFFFFFFF)}, {Int(9, kLow), Int(10, -1)}));
    Filter({Text(0, "a"), Text(2, "r"), On(19, 1), Value(0xFFFFFFFF)});
    Filter({Text(0, "a"), Text(2, "s"), On(35), Value(256)});
    Filter({Text(0, "a"), Text(2, "m"), On(33), Value(256)});
    Filter({Text(0, "a"), Text(2, "u"), On(34), Value(256)});
    Filter({Text(0, "a"), Text(2, "t"), On(18, 2), Int(13, 8192), Int(14, 1)});
    Start();
    for (int i = 1; i < 9; ++i) Step();
    EXPECT_EQ(TakeError(), 0);
    for (const char* name : {"n", "l"}) {
        Layer* scaled = Find(std::string("W0/") + name);
        ASSERT_NE(scaled, nullptr);
        EXPECT_EQ((std::array{scaled->width, scaled->height}), (std::array{5, 4})) << name;
    }
    EXPECT_EQ((std::array{Find("W0/t")->width, Find("W0/t")->height}), (std::array{8192, 1}));
    EXPECT_EQ(Find("W0/r")->width, 3);
    EXPECT_EQ(Get(*Find("W0/b"), 1, 1), Gradient(1, 1));  // nothing of the target reached it
    EXPECT_EQ(Get(*a, 2, 1), Gradient(2, 1));
}

TEST_F(FilterCommandTest, TextIsDrawnThenTheOperationsAfterItAreTested) {
    Layer* a = AddImage("a", 1, 40, 40);
    Filter(Join({Text(0, "a"), Text(2, "b"), On(40), Text(8, "HH"), On(42)}, {Int(9, 2), Int(10, 2), Int(11, 5)}));
    Filter({Text(0, "a"), On(40)});  // no text: the command fails without a report
    Start();
    EXPECT_EQ(a->hasAlpha, 1);
    Layer* b = Find("W0/b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((std::array{b->width, b->height}), (std::array{4, 38}));  // columns 2..5, rows 2..39
    bool inked = false;
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x) inked = inked || Get(*b, x, y) != Gradient(x + 2, y + 2);
    EXPECT_TRUE(inked);
    const int reportsBefore = engine->errors.reportCount;
    Step();
    EXPECT_EQ(engine->errors.reportCount, reportsBefore);
}

}  // namespace
}  // namespace kavrin::test
