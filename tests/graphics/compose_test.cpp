// Dirty rectangles, composition and presentation of the layer tree.
#include "graphics/compose.h"

#include "graphics/blend.h"
#include "graphics/presentation.h"
#include "graphics_fixture.h"

namespace kavrin::test {
namespace {

class Composition : public GraphicsTest {
protected:
    // Starts from a clean tree, as after a presented frame.
    void CleanFrame() {
        ASSERT_EQ(PresentWindow(*engine, 0), 0);
        ResetDirtyLists(*engine);
    }
    Layer& Screen() { return *LayerOf(screen); }
};

TEST_F(Composition, SeventeenChangesMergeTheLastIntoSlotZero) {
    CleanFrame();
    std::vector<EngineNode*> dots;
    for (int i = 0; i < 17; ++i) dots.push_back(AddImage(screen, "d" + std::to_string(i), 1, i * 3, 2 * i, 1, 1, 0));
    for (EngineNode* d : dots) MarkDirty(d);
    const Layer& s = Screen();
    EXPECT_EQ(s.dirtyCount, 16);
    EXPECT_EQ(s.dirtyRects[0].left, 0);
    EXPECT_EQ(s.dirtyRects[0].top, 0);
    EXPECT_EQ(s.dirtyRects[0].right, 48);
    EXPECT_EQ(s.dirtyRects[0].bottom, 32);
    EXPECT_EQ(s.dirtyRects[15].left, 45);
    EXPECT_TRUE(s.needsCompose);
}

TEST_F(Composition, TouchingOnTheLeftOrTopJoinsButNotOnTheRight) {
    CleanFrame();
    EngineNode* a = AddImage(screen, "a", 1, 10, 10, 4, 4, 0);
    EngineNode* left = AddImage(screen, "l", 1, 6, 10, 4, 4, 0);    // right edge 9, next to a's left (10)
    EngineNode* right = AddImage(screen, "r", 1, 14, 10, 2, 2, 0);  // starts right after a
    MarkDirty(a);
    MarkDirty(left);
    EXPECT_EQ(Screen().dirtyCount, 1);
    EXPECT_EQ(Screen().dirtyRects[0].left, 6);
    MarkDirty(right);
    EXPECT_EQ(Screen().dirtyCount, 2);
}

TEST_F(Composition, ALayerMovedOffItsParentRecordsOnlyHigherUp) {
    EngineNode* f = CreateFolderLayer(*engine, "W0/f", 10, 10, 2);
    LayerOf(f)->x = 5;
    LayerOf(f)->y = 6;
    CleanFrame();
    EngineNode* child = AddImage(f, "c", 1, 10, 0, 3, 3, 0);  // x = parent width
    MarkDirty(child);
    EXPECT_EQ(LayerOf(f)->dirtyCount, 0);
    EXPECT_FALSE(LayerOf(f)->needsCompose);
    ASSERT_EQ(Screen().dirtyCount, 1);
    EXPECT_EQ(Screen().dirtyRects[0].left, 5);
    EXPECT_EQ(Screen().dirtyRects[0].bottom, 15);
}

TEST_F(Composition, WholeDirtyClimbsToTheRoot) {
    CleanFrame();
    EngineNode* f = CreateFolderLayer(*engine, "W0/f", 10, 10, 2);
    ResetDirtyLists(*engine);
    LayerOf(f)->x = 3;
    MarkWholeDirty(f);
    EXPECT_EQ(LayerOf(f)->dirtyRects[0].right, 12);  // x + w - 1 from a clean list
    EXPECT_EQ(LayerOf(f)->dirtyRects[0].left, 0);
    MarkWholeDirty(f);
    EXPECT_EQ(LayerOf(f)->dirtyCount, 2);
    EXPECT_TRUE(Screen().needsCompose);
}

TEST_F(Composition, AnAreaWithoutVisibleChildrenIsClearedToTransparentBlack) {
    CleanFrame();
    Layer& s = Screen();
    std::fill(s.pixels.begin(), s.pixels.end(), 0xFFABCDEFu);
    EngineNode* hidden = AddImage(screen, "h", 1, 4, 4, 8, 8, 0xFF00FF00u);
    LayerOf(hidden)->visible = 0;
    MarkDirty(hidden);
    ASSERT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    EXPECT_EQ(PixelOf(screen, 4, 4), 0u);
    EXPECT_EQ(PixelOf(screen, 11, 11), 0u);
    EXPECT_EQ(PixelOf(screen, 12, 11), 0xFFABCDEFu);  // outside the dirty area
    EXPECT_EQ(s.presentRect.left, 4);
    EXPECT_EQ(s.presentRect.right, 11);
}

// A lower layer that would fail if drawn (its mask has another size) shows whether it was reached.
TEST_F(Composition, AnOpaqueCoveringChildHidesLowerOnesButNotBelowFullOpacity) {
    CleanFrame();
    EngineNode* trap = AddImage(screen, "trap", 1, 0, 0, 8, 8, 0xFF0000FFu);
    AddImage(screen, "mask", 0, 0, 0, 4, 4, 0xFFFFFFFFu);
    LayerOf(trap)->maskName = "mask";
    LayerOf(trap)->maskLevel = 100;
    EngineNode* cover = AddImage(screen, "cover", 5, 0, 0, 8, 8, 0xFF112233u);
    MarkDirty(cover);
    ASSERT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    EXPECT_EQ(PixelOf(screen, 3, 3), 0xFF112233u);

    LayerOf(cover)->opacity = 255;
    engine->errors.lastNumber = 0;
    EXPECT_EQ(ComposeLayer(*engine, 0, screen, 0), -1);
    EXPECT_EQ(engine->errors.lastNumber, 100310);
}

TEST_F(Composition, CoveringNeedsModeZeroNoAlphaAndAFullMask) {
    CleanFrame();
    EngineNode* below = AddImage(screen, "below", 1, 0, 0, 4, 4, 0xFF0000FFu);
    EngineNode* cover = AddImage(screen, "cover", 5, 0, 0, 4, 4, 0x80FFFFFFu, true);
    MarkDirty(cover);
    ASSERT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    // Alpha 128 over blue: each channel d + ((129 * (s - d)) >> 8); alpha untouched from below.
    const uint32_t mixed = PixelOf(screen, 1, 1);
    EXPECT_EQ(mixed & 0xFF, 255u);
    EXPECT_EQ((mixed >> 8) & 0xFF, static_cast<uint32_t>((129 * 255) >> 8));
    EXPECT_EQ(mixed >> 24, 0xFFu);
    (void)below;
}

TEST_F(Composition, NestedFoldersAreComposedFirstAndBlendedAsOpaque) {
    EngineNode* f = CreateFolderLayer(*engine, "W0/f", 6, 6, 2);
    LayerOf(f)->x = 10;
    LayerOf(f)->y = 20;
    AddImage(f, "inner", 1, 1, 1, 2, 2, 0xFF445566u);
    ASSERT_EQ(PresentWindow(*engine, 0), 0);
    EXPECT_EQ(LayerOf(f)->hasAlpha, 0);
    EXPECT_EQ(Screen().hasAlpha, 1);
    EXPECT_EQ(PixelOf(screen, 11, 21), 0xFF445566u);
    EXPECT_EQ(PixelOf(screen, 10, 20), 0u);  // the folder's own cleared pixel, copied as opaque
    EXPECT_EQ(PixelOf(screen, 9, 20), 0u);
}

TEST_F(Composition, MaskLevelsAndMismatchedMask) {
    CleanFrame();
    AddImage(screen, "m", 0, 0, 0, 4, 4, 0xFF000080u);  // mask value 128 in blue
    EngineNode* top = AddImage(screen, "t", 1, 0, 0, 4, 4, 0xFFFFFFFFu);
    Layer& t = *LayerOf(top);
    t.maskName = "m";
    t.maskSoftness = 256;
    // Level 0: not drawn at all (the mask layer alone shows).
    t.maskLevel = 0;
    MarkDirty(top);
    ASSERT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    EXPECT_EQ(PixelOf(screen, 0, 0), 0xFF000080u);
    // A negative level (LAYER stores a plainly assigned one as given) is drawn like 0, also with a soft edge,
    // whose weights would otherwise turn negative.
    t.maskLevel = -5;
    t.maskSoftness = 0;
    ASSERT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    EXPECT_EQ(PixelOf(screen, 0, 0), 0xFF000080u);
    t.maskSoftness = 256;
    // Hard edge at level 128: mask value 128 >= 256 - 128 is drawn fully.
    t.maskLevel = 128;
    ASSERT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    EXPECT_EQ(PixelOf(screen, 0, 0) & 0xFFFFFF, 0xFFFFFFu);
    // Level 127: not drawn.
    t.maskLevel = 127;
    ASSERT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    EXPECT_EQ(PixelOf(screen, 0, 0), 0xFF000080u);
    // Level 256: drawn without the mask, even through a mask of another size.
    t.maskName = "m2";
    AddImage(screen, "m2", 0, 0, 0, 2, 2, 0xFF000000u);
    t.maskLevel = 256;
    ASSERT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    EXPECT_EQ(PixelOf(screen, 0, 0), 0xFFFFFFFFu);
    t.maskLevel = 200;
    EXPECT_EQ(ComposeLayer(*engine, 0, screen, 0), -1);
    // A mask that does not exist leaves the layer unmasked.
    t.maskName = "missing/none";
    EXPECT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    // A mask path that cannot be a path ends the composition.
    t.maskName = "bad name";
    EXPECT_EQ(ComposeLayer(*engine, 0, screen, 0), -1);
}

TEST_F(Composition, OutOfRangeOpacityAndModeAreLimited) {
    CleanFrame();
    AddImage(screen, "bg", 0, 0, 0, 4, 4, 0xFF404040u);
    EngineNode* top = AddImage(screen, "t", 1, 0, 0, 4, 4, 0xFF808080u);
    MarkDirty(top);
    Layer& t = *LayerOf(top);
    t.blendMode = 200;  // drawn as normal
    t.opacity = 1000;   // as 256
    ASSERT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    EXPECT_EQ(PixelOf(screen, 0, 0), 0xFF808080u);
    t.opacity = -5;  // as 0: not drawn
    t.blendMode = 1;
    ASSERT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    EXPECT_EQ(PixelOf(screen, 0, 0), 0xFF404040u);
}

TEST_F(Composition, ChildrenBlendInOrderWithTheirModes) {
    CleanFrame();
    AddImage(screen, "bg", 0, 0, 0, kWidth, kHeight, 0xFF204060u);
    EngineNode* add = AddImage(screen, "add", 1, 2, 2, 3, 3, 0xFF101010u);
    LayerOf(add)->blendMode = 1;
    EngineNode* half = AddImage(screen, "half", 2, 3, 3, 3, 3, 0xFFFFFFFFu);
    LayerOf(half)->opacity = 128;
    MarkDirty(add);
    MarkDirty(half);
    ASSERT_EQ(ComposeLayer(*engine, 0, screen, 0), 0);
    EXPECT_EQ(PixelOf(screen, 2, 2), 0xFF305070u);
    auto mix = [](int d) { return static_cast<uint32_t>(d - ((128 * (d - 255) + 255) >> 8)); };
    const uint32_t p = PixelOf(screen, 3, 3);
    EXPECT_EQ(p & 0xFF, mix(0x70));
    EXPECT_EQ((p >> 8) & 0xFF, mix(0x50));
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_EQ(PixelOf(screen, 5, 5) & 0xFF, mix(0x60));
}

TEST_F(Composition, OnlyTheComposedAreaIsPresented) {
    AddImage(screen, "bg", 0, 0, 0, kWidth, kHeight, 0xFF000010u);
    CleanFrame();
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
    ASSERT_EQ(w, kWidth);
    EXPECT_EQ(shown[0], 0xFF000010u);
    // Changed pixels outside any dirty area do not reach the window.
    Screen().pixels[0] = 0xFF123456u;  // bottom-left pixel
    EngineNode* dot = AddImage(screen, "dot", 1, 5, 7, 2, 2, 0xFFFFFFFFu);
    MarkDirty(dot);
    ASSERT_EQ(PresentWindow(*engine, 0), 0);
    ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
    EXPECT_EQ(shown[static_cast<size_t>(7 * kWidth + 5)], 0xFFFFFFFFu);
    EXPECT_EQ(shown[static_cast<size_t>((kHeight - 1) * kWidth)], 0xFF000010u);
    EXPECT_EQ(Screen().presentRect.left, 5);
    EXPECT_EQ(Screen().presentRect.bottom, 8);
    // Nothing to compose: nothing presented, the latch stays.
    ResetDirtyLists(*engine);
    EXPECT_EQ(Screen().dirtyCount, 0);
    EXPECT_EQ(Screen().presentRect.left, 999999999);
    ASSERT_EQ(PresentWindow(*engine, 0), 0);
    EXPECT_TRUE(engine->graphics.presented[0]);
}

TEST_F(Composition, ARootAwayFromTheOriginIsPlacedInTheWindow) {
    CleanFrame();
    LayerOf(screen)->x = 2;
    LayerOf(screen)->y = 3;
    AddImage(screen, "bg", 0, 0, 0, kWidth, kHeight, 0xFF0000FFu);
    MarkWholeDirty(screen);
    ASSERT_EQ(PresentWindow(*engine, 0), 0);
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
    EXPECT_EQ(shown[static_cast<size_t>(3 * kWidth + 2)], 0xFF0000FFu);
    // Above the placed root the root does not reach: black.
    EXPECT_EQ(shown[static_cast<size_t>(2 * kWidth + 2)], 0xFF000000u);
}

TEST_F(Composition, HiddenRootIsPaintedBlackOnce) {
    AddImage(screen, "bg", 0, 0, 0, kWidth, kHeight, 0xFF0000FFu);
    CleanFrame();
    LayerOf(screen)->visible = 0;
    ASSERT_EQ(PresentWindow(*engine, 0), 0);
    EXPECT_FALSE(engine->graphics.presented[0]);
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
    EXPECT_EQ(shown[0], 0xFF000000u);
}

}  // namespace
}  // namespace kavrin::test
