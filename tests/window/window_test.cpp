// Windows on the desktop: close modes, system keys, dropped files, regions, the drag map, hidden windows and
// full screen, on the headless desktop.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../graphics/graphics_fixture.h"
#include "graphics/presentation.h"
#include "window/desktop_state.h"
#include "window/drag_map.h"
#include "window/full_screen.h"
#include "window/window_region.h"

namespace kavrin::test {
namespace {

using platform::Rect;

// Adds to the graphics fixture a way to draw a layer's pixels from text rows, so the region and
// drag-map tests can show their pictures as strings.
class WindowTest : public GraphicsTest {
protected:
    // Layer `layer` painted from rows of characters: '.' black, anything else white.
    static void Paint(Layer& layer, const std::vector<std::string>& rows) {
        // Every pixel reads rows[y][x] without a bounds check, so rows needs at least layer.height
        // strings of at least layer.width characters each.
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x) {
                uint8_t* p = layer.PixelAt(x, y);
                const uint8_t v = rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '.' ? 0 : 255;
                p[0] = p[1] = p[2] = v;
                p[3] = 0;  // alpha never matters
            }
    }
};

using Box = std::array<int, 4>;
// Turns rectangles into left, top, right, bottom arrays so a whole list can be compared against a
// brace literal in one EXPECT_EQ.
std::vector<Box> Boxes(const std::vector<Rect>& rects) {
    std::vector<Box> boxes;
    for (const Rect& r : rects) boxes.push_back({r.left, r.top, r.right, r.bottom});
    return boxes;
}

TEST_F(WindowTest, RegionKeepsTheRunsThatAreNotBlackRowByRowFromTheTop) {
    EngineNode* node = AddImage(screen, "r", 1, 0, 0, 5, 3, 0);
    Paint(*LayerOf(node), {"##.#.", ".....", "#####"});
    std::vector<Rect> rects;
    ASSERT_TRUE(RegionRectangles(*LayerOf(node), rects));
    // Row 0 '##.#.' gives the runs 0 to 2 and 3 to 4, the all-black row 1 gives none and row 2
    // gives one run 0 to 5; right and bottom are exclusive, so each run is one row high.
    EXPECT_EQ(Boxes(rects), (std::vector<Box>{{0, 0, 2, 1}, {3, 0, 4, 1}, {0, 2, 5, 3}}));

    Paint(*LayerOf(node), {".....", ".....", "....."});
    // The same vector is passed again, so an all-black picture must still succeed while leaving
    // nothing from the earlier call.
    ASSERT_TRUE(RegionRectangles(*LayerOf(node), rects));
    EXPECT_TRUE(rects.empty());
}

TEST_F(WindowTest, RegionOfMoreThan1999RectanglesIsRefused) {
    // One run on every second pixel: 1999 runs fit, 2000 do not.
    std::vector<EngineNode*> pictures;
    for (int runs : {1999, 2000}) {
        // Each picture is twice as wide as its run count: 1999 runs take 3998 pixels and 2000 runs
        // take 4000.
        EngineNode* node = AddImage(screen, "many" + std::to_string(runs), 1, 0, 0, 2 * runs, 1, 0);
        std::string row;
        for (int i = 0; i < runs; ++i) row += "#.";
        Paint(*LayerOf(node), {row});
        std::vector<Rect> rects;
        EXPECT_EQ(RegionRectangles(*LayerOf(node), rects), runs == 1999) << runs;
        pictures.push_back(node);
    }
    // Too complex a picture is refused with a box and the window keeps its shape; a black one leaves nothing.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SetRegionFromLayer(*engine, *LayerOf(pictures[1])));
    const std::string box = testing::internal::GetCapturedStderr();
    // On the headless platform the refusal shows up as text containing 'message box' on stderr.
    EXPECT_NE(box.find("message box"), std::string::npos) << box;
    EXPECT_FALSE(Headless(*engine).WindowPlacement(0).shaped);
    EngineNode* black = AddImage(screen, "black", 1, 0, 0, 3, 3, 0xFF000000);
    // A picture that is black throughout is accepted: the window becomes shaped, with an empty
    // shape.
    EXPECT_TRUE(SetRegionFromLayer(*engine, *LayerOf(black)));
    EXPECT_TRUE(Headless(*engine).WindowPlacement(0).shaped);
    EXPECT_TRUE(Headless(*engine).WindowPlacement(0).shape.empty());
}

TEST_F(WindowTest, DragMapHitsColouredPixelsInsideEveryAncestor) {
    EngineNode* folder = CreateFolderLayer(*engine, "W0/f", 10, 10, 2);
    LayerOf(folder)->x = 20;
    LayerOf(folder)->y = 10;
    // The map starts at folder offset 4,2, so on screen it covers x 24 to 31 and y 12 to 15, while
    // the 10-wide folder at x 20 ends after x 29 and clips the map's last two columns.
    EngineNode* map = AddImage(folder, "map", 1, 4, 2, 8, 4, 0);
    Paint(*LayerOf(map), {"########", "#.######", "########", "########"});
    struct Case {
        int x, y;
        bool hit;
    } cases[] = {
        {24, 12, true},   // the map's top-left pixel
        {25, 13, false},  // its black pixel
        {29, 15, true},   // inside the folder
        {30, 15, false},  // beyond the folder's right edge, though still on the map
        {23, 12, false},  // left of the map
        {24, 16, false},  // below the map
    };
    for (const Case& c : cases) EXPECT_EQ(DragMapHit(map, c.x, c.y), c.hit) << c.x << ", " << c.y;
}

TEST_F(WindowTest, ClickOnTheDragMapDragsTheWindowByItsCaption) {
    EngineNode* map = AddImage(screen, "map", 1, 0, 0, 4, 4, 0x00FFFFFF);
    engine->desktop.dragMap = map;
    engine->desktop.dragMapEnabled = true;
    // The click at 2,3 lies on the 4 by 4 map and starts a caption drag; the one at 5,1 lies off
    // it and must leave that drag as it is.
    NoteDragMapClick(*engine, 0, 2, 3);
    TestDragMapClick(*engine);
    NoteDragMapClick(*engine, 0, 5, 1);  // off the map
    TestDragMapClick(*engine);
    // The caption-drag fields are read under their own mutex; the click on window 0 is recorded as
    // window 1.
    std::lock_guard<std::mutex> lock(engine->input.captionDragMutex);
    EXPECT_EQ(engine->input.captionDragWindow, 1);
    EXPECT_EQ(engine->input.captionDragX, 2);
    EXPECT_EQ(engine->input.captionDragY, 3);
}

TEST_F(WindowTest, DestroyingTheDragMapForgetsIt) {
    EngineNode* map = AddImage(screen, "map", 1, 0, 0, 4, 4, 0x00FFFFFF);
    engine->desktop.dragMap = map;
    engine->desktop.dragMapEnabled = true;
    // Destroying the layer clears desktop.dragMap, so a later click cannot test a node that no
    // longer exists, and 0 below means no drag began.
    DestroyLayer(*engine, map);
    EXPECT_EQ(engine->desktop.dragMap, nullptr);
    NoteDragMapClick(*engine, 0, 1, 1);
    TestDragMapClick(*engine);
    EXPECT_EQ(engine->input.captionDragWindow, 0);
}

TEST_F(WindowTest, CloseBoxFollowsTheCloseMode) {
    struct Case {
        uint8_t mode;
        const char* answer;
        bool open, quit, request;
    } cases[] = {
        {kCloseRefused, "", true, false, true},
        {kCloseAsk, "0 answer 7\n", true, false, false},  // No
        {kCloseAsk, "0 answer 6\n", false, true, false},  // Yes
        {kCloseAllowed, "", false, true, false},
        {kCloseWithoutEnding, "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Each case starts a fresh headless engine whose input script holds the case's answer
        // line, if any, followed by '0 close'.
        engine = MakeHeadlessEngine(std::string(c.answer) + "0 close\n");
        engine->windows[0].width = 32;
        engine->windows[0].height = 32;
        ASSERT_TRUE(CreateEngineWindow(*engine, 0));
        engine->windows[0].closeMode = c.mode;
        engine->platform->BeginFrame(0);
        testing::internal::CaptureStderr();
        // Stderr is captured and dropped so the asking mode's message box does not reach the test
        // log.
        DrainWindowEvents(*engine);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(static_cast<bool>(engine->windows[0].created), c.open);
        EXPECT_EQ(engine->platform->WindowExists(0), c.open);
        EXPECT_EQ(static_cast<bool>(engine->run.quitRequested), c.quit);
        EXPECT_EQ(engine->windowFlags.quitPosted, c.quit || c.mode == kCloseAllowed);
        // Only the refused mode turns the close into a request of 1; the other modes leave it at
        // 0.
        EXPECT_EQ(engine->windowFlags.closeRequest, c.request ? 1 : 0);
    }
}

TEST_F(WindowTest, ADropKeepsTheFirst65536NamesEachCutTo260Bytes) {
    std::vector<std::string> names;
    names.push_back(std::string(300, 'a'));
    // With the long name first, 65537 names go in: the first 65536 stay and f65536 is dropped, so
    // the last kept is f65535.
    for (int i = 1; i <= 65536; ++i) names.push_back("f" + std::to_string(i));
    StoreDroppedFiles(*engine, names);
    ASSERT_EQ(engine->desktop.droppedCount, 65536);
    ASSERT_EQ(engine->desktop.droppedFiles.size(), 65536u);
    // The 300-byte name comes back cut to its first 260 bytes.
    EXPECT_EQ(engine->desktop.droppedFiles[0], std::string(260, 'a'));
    EXPECT_EQ(engine->desktop.droppedFiles[65535], "f65535");
    // Every drop replaces the list.
    StoreDroppedFiles(*engine, {"one"});
    EXPECT_EQ(engine->desktop.droppedCount, 1);
    EXPECT_EQ(engine->desktop.droppedFiles, std::vector<std::string>{"one"});
}

TEST_F(WindowTest, AHiddenWindowIsPaintedBlack) {
    WindowRecord& sub = engine->windows[1];
    sub.width = 8;
    sub.height = 4;
    sub.title = "sub";
    ASSERT_TRUE(CreateEngineWindow(*engine, 1));
    EngineNode* root = CreateFolderLayer(*engine, "W1", 8, 4, 1);
    AddImage(root, "fill", 1, 0, 0, 8, 4, 0x00FF0000);
    sub.rootLayer = root;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    // Presenting returns 0 and the headless platform keeps the last frame; while the window is
    // shown, the first pixel carries the fill's colour in its low 24 bits.
    ASSERT_EQ(PresentWindow(*engine, 1), 0);
    ASSERT_TRUE(engine->platform->LastPresented(1, pixels, w, h));
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);
    // With shown cleared, the same present yields black from the first pixel to the last instead
    // of the fill.
    sub.shown = 0;
    ASSERT_EQ(PresentWindow(*engine, 1), 0);
    ASSERT_TRUE(engine->platform->LastPresented(1, pixels, w, h));
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0u);
    EXPECT_EQ(pixels.back() & 0xFFFFFF, 0u);
}

TEST_F(WindowTest, FullScreenSwitchesOnlyWhenTheStateChanges) {
    // SetFullScreen returns 1 when it switches and 0 when the engine is already in the asked
    // state, keeping run.fullScreen and the headless window's flag in step.
    EXPECT_EQ(SetFullScreen(*engine, true), 1);
    EXPECT_TRUE(engine->run.fullScreen);
    EXPECT_TRUE(Headless(*engine).Window(0)->fullScreen);
    EXPECT_EQ(SetFullScreen(*engine, true), 0);
    EXPECT_EQ(SetFullScreen(*engine, false), 1);
    EXPECT_FALSE(engine->run.fullScreen);
    EXPECT_FALSE(Headless(*engine).Window(0)->fullScreen);
}

}  // namespace
}  // namespace kavrin::test
