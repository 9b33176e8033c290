// What a window gets from its root layer: always a picture of the client's size, copied one to one.
#include "graphics/presentation.h"

#include "graphics/compose.h"
#include "graphics_fixture.h"

namespace kavrin::test {
namespace {

// A colour per place, so that a shifted or scaled copy shows.
uint32_t Pattern(int64_t x, int64_t y) { return 0xFF000000u | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y); }

class Presentation : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // One opaque picture larger than any root below; the root shows its top-left part.
        EngineNode* picture = AddImage(screen, "picture", 1, 0, 0, 2 * kWidth, 2 * kHeight, 0);
        Layer& p = *LayerOf(picture);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.pixels[static_cast<size_t>((p.height - 1 - y) * p.width + x)] = Pattern(x, y);
    }

    // The root takes a new size as LAYER's width and height do it: cleared and wholly dirty.
    void ResizeRoot(int width, int height) {
        Layer& root = *LayerOf(screen);
        ASSERT_EQ(ResizeLayerBuffer(*engine, root, width, height), 0);
        root.presentWhole = 1;
        root.dirtyUsed.fill(0);
        root.dirtyRects[0] = LayerRect{0, 0, width - 1, height - 1};
        root.dirtyUsed[0] = 1;
        root.dirtyCount = 1;
        MarkWholeDirty(screen);
    }

    void Frame() {
        ASSERT_EQ(PresentWindow(*engine, 0), 0);
        ResetDirtyLists(*engine);
    }
};

TEST_F(Presentation, TheClientShowsTheRootOneToOneCutOrWithBlackAroundIt) {
    struct Case {
        const char* what;
        int width, height;  // the root's size
        int64_t x, y;       // its place in the client
        bool marked;        // the move was marked dirty (a bare move must show all the same)
    };
    const Case cases[] = {
        {"twice the client: its top-left part", 2 * kWidth, 2 * kHeight, 0, 0, true},
        {"half the client: black beyond it", kWidth / 2, kHeight / 2, 0, 0, true},
        {"moved off the origin", 2 * kWidth, 2 * kHeight, 5, 7, true},
        {"moved without a mark", 2 * kWidth, 2 * kHeight, -3, 2, false},
        {"back to the client's own size and place", kWidth, kHeight, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layer& root = *LayerOf(screen);
        if (root.width != c.width || root.height != c.height) ResizeRoot(c.width, c.height);
        root.x = c.x;
        root.y = c.y;
        if (c.marked) MarkWholeDirty(screen);
        Frame();
        std::vector<uint32_t> shown;
        int w = 0, h = 0;
        ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
        int mismatches = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int64_t rx = x - c.x, ry = y - c.y;
                const bool inside = rx >= 0 && ry >= 0 && rx < c.width && ry < c.height;
                const uint32_t expected = inside ? Pattern(rx, ry) : 0xFF000000u;
                if (shown[static_cast<size_t>(y) * kWidth + x] != expected && ++mismatches <= 3)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << shown[static_cast<size_t>(y) * kWidth + x]
                                  << " instead of " << expected;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(Presentation, AfterTheWholePictureOnlyTheComposedAreaIsSent) {
    ResizeRoot(2 * kWidth, 2 * kHeight);
    Frame();
    // Pixels changed behind the composition's back reach the window only inside a dirty area.
    Layer& root = *LayerOf(screen);
    std::fill(root.pixels.begin(), root.pixels.end(), 0xFFFFFFFFu);
    EngineNode* dot = AddImage(screen, "dot", 2, 4, 6, 2, 2, 0xFF112233u);
    MarkDirty(dot);
    Frame();
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
    EXPECT_EQ(shown[static_cast<size_t>(6 * kWidth + 4)], 0xFF112233u);
    EXPECT_EQ(shown[static_cast<size_t>(6 * kWidth + 3)], Pattern(3, 6));
    EXPECT_EQ(shown[0], Pattern(0, 0));
}

}  // namespace
}  // namespace kavrin::test
