// Layer paths, lookup, order and the life of layers.
#include "graphics/layer.h"

#include "graphics/layer_path.h"
#include "graphics/presentation.h"
#include "graphics_fixture.h"

namespace kavrin::test {
namespace {

// One row of the resolution table: the base the name is read against, the name, the expected
// result, and whether the result names a folder.
struct PathCase {
    const char* base;
    const char* name;
    const char* path;  // null: refused with error 100242
    bool folder;
};

TEST(LayerPath, ResolvesEveryForm) {
    // A leading colon drops the base, so ":W1/y/" gives "W1/y". ".." never climbs above the top:
    // "W0" with "../../../a" gives "a". A single leading slash stays under the base, so "/x" gives
    // "W0/x". A trailing slash, or an empty name, sets the folder flag. A space anywhere gets the
    // name refused.
    const PathCase cases[] = {
        {"W0", "", "W0", true},
        {"W0", "back", "W0/back", false},
        {"W0", "a/./b/", "W0/a/b", true},
        {"W0", "a/../b", "W0/b", false},
        {"W0", ":/x", "x", false},
        {"W0", ":x", "x", false},
        {"W0", ":", "", false},
        {"W0", "chara.3", "W0/chara.3", false},
        {"W0", ".hidden/x", "W0/.hidden/x", false},
        {"W0", "/x", "W0/x", false},
        {"W0", "menu/", "W0/menu", true},
        {"W0", "../../../a", "a", false},
        {"W0/menu", "button", "W0/menu/button", false},
        {"W0/menu", "../x", "W0/x", false},
        {"W0/menu", ":W1/y/", "W1/y", true},
        // Second bytes 0x2F ("/") and 0x2E (".") of two-byte characters belong to the name.
        {"W0", "\x95\x2F", "W0/\x95\x2F", false},
        {"W0", "\x95\x2E" "a/", "W0/\x95\x2E" "a", true},
        {"W0", "f\x95\x2F/g", "W0/f\x95\x2F/g", false},
        {"W0", "a b", nullptr, false},
        {"W0", "x/a b", nullptr, false},
        {"W0", ":a /b", nullptr, false},
    };
    auto engine = MakeHeadlessEngine();
    for (const PathCase& c : cases) {
        ResolvedLayerPath out;
        // Cleared before each case, so the refusal check below sees only the number this case
        // reports.
        engine->errors.lastNumber = 0;
        // The name comes before the base in the call, the reverse of the table's column order.
        int result = ResolveLayerPath(*engine, c.name, c.base, out);
        if (!c.path) {
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_EQ(engine->errors.lastNumber, 100242) << c.name;
            continue;
        }
        ASSERT_EQ(result, 0) << c.name;
        EXPECT_EQ(out.path, c.path) << c.base << " + " << c.name;
        EXPECT_EQ(out.isFolder, c.folder) << c.base << " + " << c.name;
    }
}

TEST(LayerPath, OverlongComponentsAndPathsAreRefused) {
    auto engine = MakeHeadlessEngine();
    ResolvedLayerPath out;
    // A single component of 255 bytes is accepted and one of 256 is refused. Two components of 200
    // bytes each fit singly, so the third call is refused for the whole path's length: "W0/" plus
    // 401 bytes is 404.
    EXPECT_EQ(ResolveLayerPath(*engine, std::string(255, 'a'), "W0", out), 0);
    EXPECT_EQ(ResolveLayerPath(*engine, std::string(256, 'a'), "W0", out), -1);
    EXPECT_EQ(ResolveLayerPath(*engine, std::string(200, 'a') + "/" + std::string(200, 'b'), "W0", out), -1);
    // The number left is the one from the last refusal, the overlong path.
    EXPECT_EQ(engine->errors.lastNumber, 100242);
}

TEST(LayerPath, CurrentLayerPathStartsAtTheScreenAndIsCut) {
    auto engine = MakeHeadlessEngine();
    // Before any set, the current path is the screen layer's name.
    EXPECT_EQ(CurrentLayerPath(*engine), "W0");
    SetCurrentLayerPath(*engine, "W0/menu");
    EXPECT_EQ(CurrentLayerPath(*engine), "W0/menu");
    // 254 single bytes and a two-byte character: the character is not split.
    SetCurrentLayerPath(*engine, std::string(254, 'a') + "\x88\x9F");
    // 254 + 2 = 256 bytes is too long, and keeping one byte of the pair would split the character,
    // so both bytes go and 254 remain.
    EXPECT_EQ(CurrentLayerPath(*engine).size(), 254u);
}

using LayerTree = GraphicsTest;

TEST_F(LayerTree, ScreenLayerIsAFolderSizedLikeTheWindow) {
    EXPECT_EQ(screen->nodeName, "W0");
    EXPECT_EQ(screen->kind, 1);
    EXPECT_EQ(screen->orderKey, 1);
    EXPECT_EQ(screen->parent, &engine->layerRoot);
    const Layer* layer = LayerOf(screen);
    EXPECT_EQ(layer->width, kWidth);
    EXPECT_EQ(layer->height, kHeight);
    // The buffer holds one row more than the height, plus four bytes, counted in 32-bit pixels.
    // For 3 × 5 in the resize test that is (6·3·4 + 4)/4 = 19 words.
    EXPECT_EQ(layer->pixels.size(), static_cast<size_t>(((kHeight + 1) * kWidth * 4 + 4) / 4));
    EXPECT_EQ(layer->presentWhole, 1);
    EXPECT_TRUE(layer->isWindowRoot);
    // The layer root above the screen reports the window's width too.
    EXPECT_EQ(LayerOf(&engine->layerRoot)->width, kWidth);
}

TEST_F(LayerTree, NewRecordHasTheDefaults) {
    EngineNode node;
    Layer* layer = CreateLayerRecord(*engine, &node);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->node, &node);
    // Node and record point at each other: the node hands back the record that was just attached
    // to it.
    EXPECT_EQ(node.As<Layer>(), layer);
    EXPECT_EQ(layer->width, 1);
    // Opacity and mask level both use 256 for full strength.
    EXPECT_EQ(layer->opacity, 256);
    EXPECT_EQ(layer->maskLevel, 256);
    EXPECT_EQ(layer->maskSoftness, 0);
    EXPECT_EQ(layer->visible, 1);
    EXPECT_EQ(layer->frameCount, 1);
    EXPECT_EQ(layer->bitsPerPixel, 32);
    EXPECT_FALSE(layer->HasPixels());
    // The present rectangle starts inverted, left far above right, so it holds no area.
    EXPECT_EQ(layer->presentRect.left, 999999999);
    EXPECT_EQ(layer->presentRect.right, -999999999);
}

TEST_F(LayerTree, FolderAndImageOfOneNameCoexist) {
    EngineNode* folder = CreateFolderLayer(*engine, "W0/a", 8, 8, 5);
    EngineNode* image = AddImage(screen, "a", 5, 0, 0, 2, 2, 0xFF102030u);
    ASSERT_NE(folder, nullptr);
    // The third argument picks the kind: 0 finds the image, 1 the folder, and 2 accepts either.
    EXPECT_EQ(FindLayer(*engine, "W0/a", 0), image);
    EXPECT_EQ(FindLayer(*engine, "W0/a", 1), folder);
    EXPECT_NE(FindLayer(*engine, "W0/a", 2), nullptr);
    EXPECT_EQ(FindLayer(*engine, "W0/b", 2), nullptr);
    // A missing folder on the way is reported with its name.
    EXPECT_EQ(FindLayer(*engine, "W0/nothing/a", 2), nullptr);
    EXPECT_EQ(engine->errors.lastNumber, 100230);
    EXPECT_EQ(FindLayerQuietly(*engine, "W0/a", 1), folder);
}

TEST_F(LayerTree, EqualKeysPutTheNewestBelowAndReorderingToo) {
    EngineNode* a = AddImage(screen, "a", 5, 0, 0, 1, 1, 0);
    EngineNode* b = AddImage(screen, "b", 5, 0, 0, 1, 1, 0);
    EngineNode* c = AddImage(screen, "c", 9, 0, 0, 1, 1, 0);
    // First child is drawn first (bottom).
    EXPECT_EQ(screen->firstChild, b);
    // With equal keys the newer b comes before a, that is below it; c, with the larger key 9,
    // comes last, on top.
    EXPECT_EQ(b->nextSibling, a);
    EXPECT_EQ(a->nextSibling, c);
    // SetLayerOrder returns false when the key is already the one asked for. Moved to key 5, c
    // goes in front of both key-5 children, as a newly added layer would.
    EXPECT_FALSE(SetLayerOrder(c, 9));
    EXPECT_TRUE(SetLayerOrder(c, 5));
    EXPECT_EQ(screen->firstChild, c);
    EXPECT_EQ(c->nextSibling, b);
    EXPECT_EQ(screen->lastChild, a);
    EXPECT_EQ(screen->childCount, 3);
}

TEST_F(LayerTree, CreatingAFolderNeedsAPathAndItsParent) {
    // Each refusal leaves its own number: 900020 for an empty path, 100230 for a missing parent
    // folder and 104030 for a zero width.
    EXPECT_EQ(CreateFolderLayer(*engine, "", 4, 4, 0), nullptr);
    EXPECT_EQ(engine->errors.lastNumber, 900020);
    EXPECT_EQ(CreateFolderLayer(*engine, "W0/none/f", 4, 4, 0), nullptr);
    EXPECT_EQ(engine->errors.lastNumber, 100230);
    EXPECT_EQ(CreateFolderLayer(*engine, "W0/f", 0, 4, 0), nullptr);
    EXPECT_EQ(engine->errors.lastNumber, 104030);
    EXPECT_EQ(screen->childCount, 0);  // nothing half-made stays behind
}

TEST_F(LayerTree, NewFolderIsBlackAndWhollyDirtyUpToTheRoot) {
    EngineNode* f = CreateFolderLayer(*engine, "W0/f", 4, 3, 2);
    const Layer* layer = LayerOf(f);
    // All 12 pixels of the 4 × 3 folder are zero, alpha included.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(layer->pixels[static_cast<size_t>(i)], 0u);
    EXPECT_EQ(layer->presentWhole, 1);
    EXPECT_EQ(layer->needsCompose, 1);
    EXPECT_TRUE(layer->dirtyUsed[0]);
    // The first dirty rectangle spans the whole new folder with inclusive edges: right 3 = width −
    // 1 and bottom 2 = height − 1.
    EXPECT_EQ(layer->dirtyRects[0].right, 3);
    EXPECT_EQ(layer->dirtyRects[0].bottom, 2);
    // Creation marks every ancestor, up to the layer root, as needing composition.
    EXPECT_EQ(LayerOf(screen)->needsCompose, 1);
    EXPECT_EQ(LayerOf(&engine->layerRoot)->needsCompose, 1);
}

TEST_F(LayerTree, DestroyingTheWindowRootLeavesTheWindowBlack) {
    EngineNode* f = CreateFolderLayer(*engine, "W0/f", 4, 4, 2);
    AddImage(f, "deep", 1, 0, 0, 2, 2, 0xFFFFFFFFu);
    AddImage(screen, "pic", 3, 0, 0, kWidth, kHeight, 0xFF336699u);
    // f is made the text target, so the check below can see that destroying its ancestor clears
    // the engine's pointer.
    LayerOf(f)->isTextTarget = 1;
    engine->graphics.textTarget = f;
    // Presenting window 0 before the destroy shows the full-window picture, so the later black
    // frame is a change.
    ASSERT_EQ(PresentWindow(*engine, 0), 0);
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
    EXPECT_EQ(shown[0], 0xFF336699u);

    // Destroying the screen layer takes its whole subtree with it, f and deep included.
    DestroyLayer(*engine, screen);
    EXPECT_EQ(engine->windows[0].rootLayer, nullptr);
    EXPECT_EQ(engine->graphics.textTarget, nullptr);
    EXPECT_EQ(engine->layerRoot.childCount, 0);
    ASSERT_EQ(PresentWindow(*engine, 0), 0);
    ASSERT_TRUE(engine->platform->LastPresented(0, shown, w, h));
    EXPECT_EQ(w, kWidth);
    // Only the colour bits are checked; the alpha byte of the presented pixels is left out.
    for (uint32_t p : shown) ASSERT_EQ(p & 0xFFFFFFu, 0u);
}

TEST_F(LayerTree, ResizingGivesAFreshBufferOfTheRuleSize) {
    EngineNode* n = AddImage(screen, "p", 1, 0, 0, 2, 2, 0xFFFFFFFFu);
    Layer* layer = LayerOf(n);
    // Resizing replaces the buffer rather than scaling it. For 3 × 5 it holds (6·3·4 + 4)/4 = 19
    // words, cleared to zero.
    ASSERT_EQ(ResizeLayerBuffer(*engine, *layer, 3, 5), 0);
    EXPECT_EQ(layer->width, 3);
    EXPECT_EQ(layer->height, 5);
    EXPECT_EQ(layer->pixels.size(), static_cast<size_t>((6 * 3 * 4 + 4) / 4));
    EXPECT_EQ(layer->pixels[0], 0u);
    // 2^20 on a side is refused with 104030, the same number a zero width gives when a folder is
    // made.
    EXPECT_EQ(ResizeLayerBuffer(*engine, *layer, 1 << 20, 1 << 20), -1);
    EXPECT_EQ(engine->errors.lastNumber, 104030);
}

}  // namespace
}  // namespace kavrin::test
