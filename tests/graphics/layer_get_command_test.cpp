// LAYERGET over layers built by hand, run through the scheduler, and the naming shared by the layer commands.
#include "graphics/layer_get_command.h"

#include <optional>

#include "graphics/layer.h"
#include "graphics/layer_gif.h"
#include "graphics/layer_naming.h"
#include "graphics/layer_path.h"
#include "input/input.h"
#include "script/language_fixture.h"
#include "window/window_record.h"

namespace kavrin {
namespace {

using expr::ExpressionBuilder;
using expr::IntegerCode;
using expr::TextCode;

// LAYERGET's command number, and the ids of the integer, real and text array variables the answers
// go to.
constexpr uint8_t kLayerGet = 3;
constexpr uint16_t kInts = 1010, kReals = 1011, kTexts = 1012;

// Argument ids of LAYERGET, counted on from 1; 8 is skipped between kOrder (7) and kMaskLevel (9).
enum : uint8_t {
    kNo = 1,
    kExist,
    kShow,
    kOpacity,
    kX,
    kY,
    kOrder,
    kMaskLevel = 9,
    kMaskName,
    kMaskSoft,
    kBlend,
    kFrame,
    kFrames,
    kWidth,
    kHeight,
    kLoop,
    kDelay,
    kPointColor,
    kPointAlpha,
    kPointArgb,
    kPixelColor,
    kBounds,
    kVar,
    kPx,
    kPy
};

// The colour every test layer has at (px, py): each pixel its own.
int64_t C(int64_t px, int64_t py) { return 0x010000 * (px + 1) + 0x100 * (py + 1) + 0x33; }

class LayerGetTest : public test::LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        engine->options.keepGoing = true;  // the tests make several refusals in one run
        // Integer elements start at -99, reals at -99.0 and texts at "old", so an element no
        // command wrote still shows its start value.
        title.Declare(kInts, 1, {32}, -99);
        title.Declare(kReals, 2, {8}, 0, -99.0);
        title.Declare(kTexts, 3, {8}, 0, 0, "old");
        engine->windows[0].width = 64;
        engine->windows[0].height = 48;
        ASSERT_TRUE(CreateEngineWindow(*engine, 0));
        CreateScreenLayer(*engine);
    }

    // An image layer at a full path whose pixels have the colours C(px, py) and the given alpha.
    Layer& AddImage(const std::string& path, int64_t x, int64_t y, int w, int h, uint8_t alpha = 0xC0) {
        // The parent is the folder layer at the path before the last '/'. The node is inserted
        // with 3, which the first test reads back as the order key.
        EngineNode* parent = FindLayer(*engine, path.substr(0, path.rfind('/')), 1);
        EXPECT_NE(parent, nullptr) << path;
        auto* node = new EngineNode();
        node->SetName(path.substr(path.rfind('/') + 1));
        InsertChild(parent, node, 3);
        Layer& layer = *CreateLayerRecord(*engine, node);
        EXPECT_EQ(ResizeLayerBuffer(*engine, layer, w, h), 0);
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px) Paint(layer, px, py, alpha);
        layer.x = x;
        layer.y = y;
        return layer;
    }
    static void Paint(Layer& layer, int px, int py, uint8_t alpha) {
        uint8_t* pixel = layer.PixelAt(px, py);
        // C is written little-endian, so byte 0 is the blue 0x33, byte 1 green and byte 2 red,
        // followed by alpha.
        for (int i = 0; i < 3; ++i) pixel[i] = static_cast<uint8_t>(C(px, py) >> (8 * i));
        pixel[3] = alpha;
    }
    Layer& AddFolder(const std::string& path, int64_t x, int64_t y, int w, int h) {
        Layer& folder = *LayerOf(CreateFolderLayer(*engine, path, w, h, 1));
        folder.x = x;
        folder.y = y;
        return folder;
    }

    static std::string Element(uint16_t variable, int index) {
        return ExpressionBuilder().Indexed(variable).Integer(index).CloseIndex().Take();
    }
    // A query argument is selected by passing 1, and Value passes a coordinate, number or
    // selector.
    static Argument Query(uint8_t id) { return {id, IntegerCode(1)}; }
    static Argument Value(uint8_t id, int64_t value) { return {id, IntegerCode(value)}; }
    // LAYERGET name=`name` with the other arguments; the answer goes to `out`.
    void Get(const std::string& name, std::vector<Argument> args, const std::string& out) {
        args.push_back({0, TextCode(name)});
        args.push_back({kVar, out});
        Add(kLayerGet, args);
    }
    // One LAYERGET per case into kInts[0], kInts[1], ...
    struct Case {
        std::string name;
        std::vector<Argument> args;
        int64_t expected;
    };
    void GetEach(const std::vector<Case>& cases) {
        for (size_t i = 0; i < cases.size(); ++i)
            Get(cases[i].name, cases[i].args, Element(kInts, static_cast<int>(i)));
    }
    void ExpectEach(const std::vector<Case>& cases) {
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(Int(static_cast<int>(i)), cases[i].expected) << "case " << i;
    }
    // Runs the program through the frames its failed commands yield; the number of errors reported.
    int RunAll() {
        Stop();
        Run();
        // Failed commands yield frames, so up to 8 more passes are run until waitFrames shows the
        // end was reached; the cap makes a stuck program fail the check instead of looping.
        for (int frame = 0; frame < 8 && system->waitFrames == 0; ++frame) test::RunPasses(*engine);
        EXPECT_NE(system->waitFrames, 0u) << "the program did not reach its end";
        return engine->errors.reportCount;
    }
    int64_t Int(int index) { return FindVariable(*engine, kInts)->integers[index]; }
    double Real(int index) { return FindVariable(*engine, kReals)->reals[index]; }
    std::string Text(int index) { return FindVariable(*engine, kTexts)->strings[index]; }
};

// The chara layer is at (5, 9), 6 x 4. It is on frame 2 of 5, and its third GIF frame has loop 6
// and delay 11.
TEST_F(LayerGetTest, AnswersTheFirstQueryOfTheFixedOrder) {
    Layer& layer = AddImage("W0/chara", 5, 9, 6, 4);
    layer.visible = 7;
    layer.opacity = 200;
    layer.maskName = "W0/mask";
    layer.maskLevel = 120;
    layer.maskSoftness = 30;
    layer.blendMode = 4;
    layer.frameIndex = 2;
    layer.frameCount = 5;
    std::vector<GifFrame> frames(3);
    frames[2].loopCount = 6;
    frames[2].delay = 11;
    layer.gifFrames = std::make_unique<LayerGifFrames>(std::move(frames));
    // Each case gives a query together with the one after it in the answer order.
    const std::vector<Case> cases = {
        {"chara", {Query(kShow), Query(kExist)}, 1},
        {"chara", {Query(kOpacity), Query(kShow)}, 7},
        {"chara", {Query(kMaskName), Query(kOpacity)}, 200},
        {"chara", {Query(kMaskSoft), Query(kMaskLevel)}, 120},
        {"chara", {Query(kX), Query(kMaskSoft)}, 30},
        {"chara", {Query(kY), Query(kX)}, 5},
        {"chara", {Query(kOrder), Query(kY)}, 9},
        {"chara", {Query(kBlend), Query(kOrder)}, 3},
        {"chara", {Query(kFrame), Query(kBlend)}, 4},
        {"chara", {Query(kFrames), Query(kFrame)}, 2},
        {"chara", {Query(kWidth), Query(kFrames)}, 5},
        {"chara", {Query(kHeight), Query(kWidth)}, 6},
        {"chara", {Query(kLoop), Query(kHeight)}, 4},
        {"chara", {Query(kDelay), Query(kLoop)}, 6},
        {"chara", {Query(kPointColor), Query(kDelay)}, 11},
        {"chara", {Query(kPointAlpha), Query(kPointColor), Value(kPx, 6), Value(kPy, 10)}, C(1, 1)},
        {"chara", {Query(kPointArgb), Query(kPointAlpha), Value(kPx, 6), Value(kPy, 10)}, 0xC0},
        {"chara",
         {Query(kPixelColor), Query(kPointArgb), Value(kPx, 6), Value(kPy, 10)},
         static_cast<int32_t>(0xC0000000u | static_cast<uint32_t>(C(1, 1)))},
        {"chara", {Query(kBounds), Query(kPixelColor), Value(kPx, 2), Value(kPy, 3)}, C(2, 3)},
        {"chara", {Query(kBounds), Value(kPx, 2)}, 3},
        {"chara", {Value(kPx, 2), Value(kPy, 3)}, -99},  // no query: nothing stored
    };
    GetEach(cases);
    // The mask name comes before the mask level and is stored as text.
    Get("chara", {Query(kMaskLevel), Query(kMaskName)}, Element(kTexts, 0));
    EXPECT_EQ(RunAll(), 0);
    ExpectEach(cases);
    EXPECT_EQ(Text(0), "W0/mask");
}

// Numbers convert to a real element. Numbers into a text element and the mask name into a number
// element are refused, and those elements keep their start values.
TEST_F(LayerGetTest, NumbersFollowTheVariableType) {
    AddImage("W0/chara", -5, 9, 6, 4).maskName = "m";
    Get("chara", {Query(kExist)}, Element(kReals, 0));
    Get("chara", {Query(kX)}, Element(kReals, 1));
    Get("chara", {Query(kExist)}, Element(kTexts, 0));
    Get("chara", {Query(kWidth)}, Element(kTexts, 1));
    Get("chara", {Query(kMaskName)}, Element(kInts, 0));
    Get("chara", {Query(kMaskName)}, Element(kReals, 2));
    // Four refusals: the two numbers into text and the two mask names into numbers.
    EXPECT_EQ(RunAll(), 4);
    EXPECT_EQ(engine->errors.lastNumber, 101140);
    EXPECT_EQ(Real(0), 1.0);
    EXPECT_EQ(Real(1), -5.0);
    EXPECT_EQ(Real(2), -99.0);
    EXPECT_EQ(Text(0), "old");
    EXPECT_EQ(Text(1), "old");
    EXPECT_EQ(Int(0), -99);
}

// Every case starts from -99 or "old", so a 0, 0.0 or "" answer shows the variable was cleared.
TEST_F(LayerGetTest, MissingLayerClearsTheVariableWhateverTheQuery) {
    AddImage("W0/chara", 0, 0, 2, 2).visible = 1;
    AddFolder("W0/menu", 0, 0, 4, 4);
    const std::vector<Case> cases = {
        {"nobody", {Query(kExist)}, 0},
        {"nobody", {Query(kX)}, 0},
        {"nobody", {Query(kMaskName)}, 0},             // no type error
        {"nobody", {Query(kPixelColor)}, 0},           // no complaint about px and py
        {"nobody", {Query(kPointColor)}, 0},           // not -1
        {"nobody", {}, 0},                             // cleared even without a query
        {"menu", {Query(kExist)}, 0},                  // only the folder layer exists
        {"chara/", {Query(kExist)}, 0},                // only the image layer exists
        {"chara", {Query(kExist), Value(kNo, 1)}, 0},  // chara.1
        {"menu/", {Query(kExist)}, 1},
    };
    // Real and text elements are cleared to 0.0 and "" in the same way.
    GetEach(cases);
    Get("nobody", {Query(kExist)}, Element(kReals, 0));
    Get("nobody", {Query(kWidth)}, Element(kTexts, 0));
    Get("nobody", {Query(kMaskName)}, Element(kTexts, 1));
    EXPECT_EQ(RunAll(), 0);
    ExpectEach(cases);
    EXPECT_EQ(Real(0), 0.0);
    EXPECT_EQ(Text(0), "");
    EXPECT_EQ(Text(1), "");
}

TEST_F(LayerGetTest, MissingFolderOnTheWayIsReportedByTheLookupAndClears) {
    Get("nofolder/x", {Query(kExist)}, Element(kInts, 0));
    Stop();
    Run();
    // The error comes from the lookup itself, and the element is still cleared from -99 to 0.
    EXPECT_EQ(TakeError(), 100230);
    EXPECT_EQ(Int(0), 0);
}

TEST_F(LayerGetTest, WindowPointQueriesSeeOnlyWhatTheFoldersLeaveVisible) {
    // The button reaches past its folder's right edge: window columns 25..29 of it are visible, rows 7..12.
    AddFolder("W0/menu", 10, 5, 20, 10);
    AddImage("W0/menu/button", 15, 2, 8, 6);
    // A layer cut off at the left edge of the screen.
    AddImage("W0/edge", -3, 40, 6, 2);
    // PollInput takes in the mouse set just before, so point queries without coordinates use (26,
    // 8), which is button pixel (1, 1).
    test::Headless(*engine).SetMouse(26, 8);
    PollInput(*engine);
    auto at = [](const char* name, int64_t x, int64_t y, int64_t expected) {
        return Case{name, {Query(kPointColor), Value(kPx, x), Value(kPy, y)}, expected};
    };
    const std::vector<Case> cases = {
        at("menu/button", 25, 7, C(0, 0)),
        at("menu/button", 29, 12, C(4, 5)),
        at("menu/button", 30, 7, -1),  // inside the button, outside its folder
        at("menu/button", 24, 7, -1),
        at("menu/button", 25, 6, -1),
        at("menu/button", 25, 13, -1),
        {"menu/button", {Query(kPointColor)}, C(1, 1)},  // the mouse
        {"menu/button", {Query(kPointColor), Value(kPx, 27)}, C(2, 1)},
        {"menu/button", {Query(kPointAlpha)}, 0xC0},
        {"menu/button", {Query(kPointArgb)}, static_cast<int32_t>(0xC0000000u | static_cast<uint32_t>(C(1, 1)))},
        // The pixel shown at the point, counted from the layer's own corner.
        at("edge", 0, 40, C(3, 0)),
        at("edge", 2, 41, C(5, 1)),
        at("edge", 3, 40, -1),
    };
    GetEach(cases);
    EXPECT_EQ(RunAll(), 0);
    ExpectEach(cases);
}

TEST_F(LayerGetTest, WindowPointMustLieInTheClientArea) {
    AddImage("W0/back", 0, 0, 64, 48);
    // The window is smaller than its screen layer (a resize the layers have not followed yet).
    engine->windows[0].width = 30;
    engine->windows[0].height = 20;
    const std::vector<Case> cases = {
        {"back", {Query(kPointColor), Value(kPx, 29), Value(kPy, 19)}, C(29, 19)},
        {"back", {Query(kPointColor), Value(kPx, 30), Value(kPy, 19)}, -1},
        {"back", {Query(kPointAlpha), Value(kPx, 29), Value(kPy, 20)}, -1},
        {"back", {Query(kPointArgb), Value(kPx, -1), Value(kPy, 0)}, -1},
    };
    GetEach(cases);
    EXPECT_EQ(RunAll(), 0);
    ExpectEach(cases);
}

// Pixel colour reads the layer's own pixels, whatever its position and the folders around it:
// chara at (7, 7) still answers pixel (3, 2).
TEST_F(LayerGetTest, PixelColorNeedsBothCoordinates) {
    AddImage("W0/chara", 7, 7, 4, 3);
    AddImage("W0/empty", 0, 0, 1, 1).pixels.clear();  // no picture loaded
    AddFolder("W0/menu", 0, 0, 4, 4);
    auto pixel = [](const char* name, int64_t x, int64_t y, int64_t expected) {
        return Case{name, {Query(kPixelColor), Value(kPx, x), Value(kPy, y)}, expected};
    };
    const std::vector<Case> cases = {
        pixel("chara", 3, 2, C(3, 2)),
        pixel("chara", 0, 0, C(0, 0)),
        pixel("chara", 4, 0, -1),
        pixel("chara", 0, 3, -1),
        pixel("chara", -1, 0, -1),
        pixel("empty", 0, 0, -1),
        pixel("menu/", 1, 1, 0),  // a folder's pixels start black
        {"chara", {Query(kPixelColor), Value(kPx, 1)}, -99},
        {"chara", {Query(kPixelColor), Value(kPy, 1)}, -99},
    };
    GetEach(cases);
    // The two cases lacking px or py are refused with 101295 and store nothing, so they keep -99.
    EXPECT_EQ(RunAll(), 2);
    EXPECT_EQ(engine->errors.lastNumber, 101295);
    ExpectEach(cases);
}

TEST_F(LayerGetTest, BoundsOfTheAreaWithAlpha) {
    // shape is all alpha 0 except at (1, 2), (4, 1) and (2, 3).
    Layer& shape = AddImage("W0/shape", 0, 0, 6, 5, 0);
    Paint(shape, 1, 2, 1);
    Paint(shape, 4, 1, 255);
    Paint(shape, 2, 3, 9);
    AddImage("W0/clear", 0, 0, 3, 3, 0);
    auto bound = [](const char* name, int64_t selector, int64_t expected) {
        return Case{name, {Query(kBounds), Value(kPx, selector)}, expected};
    };
    // Selector 1 gives the smallest x with alpha (1), 2 the largest y (3), 3 the smallest y (1)
    // and 4 the largest x (4). Other selectors, or none, give 0, and a layer with no alpha
    // anywhere gives -1 for selectors 1 and 4.
    const std::vector<Case> cases = {
        bound("shape", 1, 1),  bound("shape", 2, 3), bound("shape", 3, 1),           bound("shape", 4, 4),
        bound("shape", 0, 0),  bound("shape", 5, 0), {"shape", {Query(kBounds)}, 0}, bound("clear", 1, -1),
        bound("clear", 4, -1), bound("clear", 7, 0),
    };
    GetEach(cases);
    EXPECT_EQ(RunAll(), 0);
    ExpectEach(cases);
}

TEST_F(LayerGetTest, LoopAndDelayOfTheCurrentGifFrame) {
    std::vector<GifFrame> frames(2);
    frames[0].delay = 10;
    frames[0].loopCount = 0;
    frames[1].delay = 25;
    frames[1].loopCount = 3;
    Layer& anim = AddImage("W0/anim", 0, 0, 2, 2);
    anim.gifFrames = std::make_unique<LayerGifFrames>(frames);
    anim.frameIndex = 1;
    anim.frameCount = 2;
    Layer& first = AddImage("W0/first", 0, 0, 2, 2);
    first.gifFrames = std::make_unique<LayerGifFrames>(frames);
    Layer& stale = AddImage("W0/stale", 0, 0, 2, 2);
    stale.gifFrames = std::make_unique<LayerGifFrames>(frames);
    stale.frameIndex = 2;
    AddImage("W0/still", 0, 0, 2, 2).frameIndex = 1;
    // Loop and delay come from the frame at frameIndex. An index past the frames (stale is on 2 of
    // 2) or a layer with no GIF frames answers 0.
    const std::vector<Case> cases = {
        {"anim", {Query(kLoop)}, 3},    {"anim", {Query(kDelay)}, 25}, {"first", {Query(kLoop)}, 0},
        {"first", {Query(kDelay)}, 10}, {"stale", {Query(kLoop)}, 0},  {"stale", {Query(kDelay)}, 0},
        {"still", {Query(kLoop)}, 0},   {"still", {Query(kDelay)}, 0},
    };
    GetEach(cases);
    EXPECT_EQ(RunAll(), 0);
    ExpectEach(cases);
}

TEST_F(LayerGetTest, NamesAreNumberedAndResolvedAgainstTheCurrentLayerPath) {
    AddImage("W0/chara.3", 0, 0, 1, 1);
    AddFolder("W0/menu", 0, 0, 4, 4);
    AddImage("W0/menu/button.-2", 0, 0, 1, 1);
    SetCurrentLayerPath(*engine, "W0/menu");
    // The current layer path is W0/menu: ".." goes up to W0, and ":" starts a path from the top.
    // The number argument appends ".3" or ".-2". Without it, "button" does not match button.-2.
    const std::vector<Case> cases = {
        {"../chara", {Query(kExist), Value(kNo, 3)}, 1},
        {"button", {Query(kExist), Value(kNo, -2)}, 1},
        {":W0/menu/button.-2", {Query(kExist)}, 1},
        {"", {Query(kWidth)}, 4},  // the current layer path itself, as a folder
        {"button", {Query(kExist)}, 0},
    };
    GetEach(cases);
    EXPECT_EQ(RunAll(), 0);
    ExpectEach(cases);
}

// The number is appended as ".number", even to an empty name: "W0/.7". An empty name without a
// number is the base itself, as a folder, and a trailing '/' marks a folder and is dropped.
TEST(LayerNaming, BuildsAndResolvesTheArgumentName) {
    struct NameCase {
        const char* base;
        const char* name;
        std::optional<int64_t> number;
        const char* path;  // null: refused with error 100242
        bool folder;
    };
    const NameCase cases[] = {
        {"W0", "chara", 3, "W0/chara.3", false},
        {"W0", "chara", std::nullopt, "W0/chara", false},
        {"W0", "", 7, "W0/.7", false},
        {"W0", "", std::nullopt, "W0", true},
        {"W0", "menu/", std::nullopt, "W0/menu", true},
        {"W0/menu", "../bg", -1, "W0/bg.-1", false},
        {"W0/menu", ":W1/y", 0, "W1/y.0", false},
        {"W0", "a b", 1, nullptr, false},
    };
    auto engine = test::MakeHeadlessEngine();
    for (const NameCase& c : cases) {
        SetCurrentLayerPath(*engine, c.base);
        // Cleared so a refusal is only counted when this call reported 100242.
        engine->errors.lastNumber = 0;
        ResolvedLayerPath out;
        const int result = ResolveLayerArgumentName(*engine, c.name, c.number, out);
        if (!c.path) {
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_EQ(engine->errors.lastNumber, 100242) << c.name;
            continue;
        }
        ASSERT_EQ(result, 0) << c.name;
        EXPECT_EQ(out.path, c.path) << c.base << " + " << c.name;
        EXPECT_EQ(out.isFolder, c.folder) << c.name;
    }
}

}  // namespace
}  // namespace kavrin
