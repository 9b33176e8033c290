// The menu bar built from the menu tree, its limit, where it goes, and the full-screen band.
#include <gtest/gtest.h>

#include "graphics/layer.h"
#include "support/test_engine.h"
#include "window/menu_tree.h"
#include "window/menus.h"

namespace kavrin::test {
namespace {

// The defaults give a visible, enabled, unchecked item with key 1 and command id 0.
struct ItemSpec {
    std::string text;
    int64_t key = 1;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    int64_t id = 0;
};

// Adds a node under the folder at `parent` (a path from the menu root).
EngineNode* Add(Engine& engine, const std::string& parent, const std::string& name, bool folder,
                const ItemSpec& wanted) {
    // The parent is found by a path from the menu root such as "M0/bar", so parents must be added
    // before their children.
    EngineNode* group = FindChildQuietly(&engine.menuRoot, parent, 1);
    EXPECT_NE(group, nullptr) << parent;
    auto* node = new EngineNode;
    // A kind of 1 marks a folder and 0 a plain item.
    node->kind = folder ? 1 : 0;
    node->SetName(name);
    auto item = std::make_unique<MenuItem>();
    item->text = wanted.text;
    item->visible = wanted.visible;
    item->enabled = wanted.enabled;
    item->checked = wanted.checked;
    item->commandId = wanted.id;
    node->payload = std::move(item);
    // The key orders siblings. Open (key 1) comes before Save (key 3) even though Save was added
    // first.
    InsertChild(group, node, wanted.key);
    return node;
}

class MenuBar : public ::testing::Test {
protected:
    void SetUp() override {
        engine = MakeHeadlessEngine();
        CreateMenuRoot(*engine);
        // Every test needs a "bar" folder under M0 for a window's menuName to point at.
        Add(*engine, "M0", "bar", true, {"", 1});
    }
    std::unique_ptr<Engine> engine;
};

TEST_F(MenuBar, ShowsVisibleItemsInKeyOrderWithTheirStates) {
    Engine& e = *engine;
    // The identifier is 0x100000003, and bar[2] later shows it arrives as 3.
    Add(e, "M0/bar", "help", false, {"Help", 9, true, true, false, 0x100000003ll});
    Add(e, "M0/bar", "file", true, {"File", 1});
    Add(e, "M0/bar/file", "save", false, {"Save", 3, true, false, true, 7});
    // With visible false this item is left out of the bar even though it shares key 2 with the
    // separator.
    Add(e, "M0/bar/file", "hidden", false, {"Hidden", 2, false});
    Add(e, "M0/bar/file", "rule", false, {"", 2});
    Add(e, "M0/bar/file", "open", false, {"Open", 1, true, true, false, 70001});
    Add(e, "M0/bar", "empty", true, {"Empty", 5, true, true, false, 4});
    e.windows[0].menuName = "bar";
    ASSERT_EQ(BuildMenuBar(e, 0), 0);
    ASSERT_EQ(Headless(e).MenuBarWindow(), 0);
    const auto bar = Headless(e).MenuBar();
    // Only the three top-level entries appear, in key order: File (1), Empty (5) and Help (9).
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[0].textUtf8, "File");
    ASSERT_TRUE(bar[0].hasSubmenu);
    const auto& file = bar[0].submenu;
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0].textUtf8, "Open");
    EXPECT_EQ(file[0].id, 70001u);
    EXPECT_FALSE(file[0].grayed);
    EXPECT_TRUE(file[1].textUtf8.empty());  // a separator, never chosen
    EXPECT_TRUE(file[1].grayed);
    EXPECT_TRUE(file[2].grayed);
    EXPECT_TRUE(file[2].checked);
    // A folder without children is a plain item.
    EXPECT_EQ(bar[1].textUtf8, "Empty");
    EXPECT_FALSE(bar[1].hasSubmenu);
    EXPECT_EQ(bar[1].id, 4u);
    EXPECT_EQ(bar[2].id, 3u);  // the low 32 bits of the identifier
}

TEST_F(MenuBar, GoesWhereItWasLastBuilt) {
    Engine& e = *engine;
    Add(e, "M0/bar", "a", false, {"A"});
    e.windows[0].menuName = "bar";
    // The second window names the same folder in its path form, and building for it moves the bar
    // there.
    e.windows[1].menuName = ":M0/bar/";
    ASSERT_EQ(BuildMenuBar(e, 0), 0);
    ASSERT_EQ(BuildMenuBar(e, 1), 0);
    EXPECT_EQ(Headless(e).MenuBarWindow(), 1);
    // In full screen the bar goes to the platform's menu band rather than to a window.
    e.run.fullScreen = true;
    ASSERT_EQ(BuildMenuBar(e, 0), 0);
    EXPECT_EQ(Headless(e).MenuBarWindow(), platform::kMenuBand);
    // With no menu name, building removes the bar altogether.
    e.windows[0].menuName.clear();
    ASSERT_EQ(BuildMenuBar(e, 0), 0);
    EXPECT_EQ(Headless(e).MenuBarWindow(), platform::HeadlessPlatform::kNoMenuBar);
}

TEST_F(MenuBar, HoldsAtMost127Menus) {
    Engine& e = *engine;
    e.windows[0].menuName = "bar";
    // The top menu and 126 submenus.
    for (int i = 1; i <= 127; ++i) {
        const std::string name = "f" + std::to_string(i);
        Add(e, "M0/bar", name, true, {"F", i});
        Add(e, "M0/bar/" + name, "i", false, {"I"});
        if (i == 126) {
            ASSERT_EQ(BuildMenuBar(e, 0), 0);
            EXPECT_EQ(Headless(e).MenuBar().size(), 126u);
        }
    }
    // Going over the limit returns -1 without reporting an error, unlike a missing folder, and it
    // leaves no bar from the earlier build.
    EXPECT_EQ(BuildMenuBar(e, 0), -1);
    EXPECT_EQ(e.errors.reportCount, 0);
    EXPECT_EQ(Headless(e).MenuBarWindow(), platform::HeadlessPlatform::kNoMenuBar);
}

TEST_F(MenuBar, MissingFolderIsReported) {
    Engine& e = *engine;
    e.windows[0].menuName = "nothing";
    EXPECT_EQ(BuildMenuBar(e, 0), -1);
    EXPECT_EQ(e.errors.lastNumber, 101250);
}

TEST_F(MenuBar, FullScreenBandFollowsTheCursor) {
    Engine& e = *engine;
    // A 320 × 240 layer serves as the window's root, so hiding the band can be checked as a
    // repaint of that layer.
    EngineNode screen;
    auto layer = std::make_unique<Layer>();
    Layer* screenLayer = layer.get();
    screenLayer->width = 320;
    screenLayer->height = 240;
    screen.payload = std::move(layer);
    e.windows[0].rootLayer = &screen;
    Add(e, "M0/bar", "a", false, {"A"});
    e.windows[0].menuName = "bar";
    e.run.fullScreen = true;
    ASSERT_EQ(BuildMenuBar(e, 0), 0);

    // A mouseY of kMenuBarHeight lies just below the band area, and one pixel less is inside it.
    e.windows[0].mouseY = platform::kMenuBarHeight;
    MenuBarCheck(e);
    EXPECT_FALSE(Headless(e).MenuBandShown());
    e.windows[0].mouseY = platform::kMenuBarHeight - 1;
    MenuBarCheck(e);
    EXPECT_TRUE(Headless(e).MenuBandShown());
    // While the band is shown the layer is not repainted. Once it hides, the whole layer is
    // marked, and the dirty rectangle's right edge is 319, the width minus one.
    EXPECT_EQ(screenLayer->presentWhole, 0);
    e.windows[0].mouseY = 100;
    MenuBarCheck(e);
    EXPECT_FALSE(Headless(e).MenuBandShown());
    EXPECT_EQ(screenLayer->presentWhole, 1);
    EXPECT_EQ(screenLayer->dirtyRects[0].right, 319);

    // Back in a window the band goes at once.
    e.windows[0].mouseY = 0;
    MenuBarCheck(e);
    EXPECT_TRUE(Headless(e).MenuBandShown());
    // Leaving full screen hides the band even though the cursor is still at the top.
    e.run.fullScreen = false;
    MenuBarCheck(e);
    EXPECT_FALSE(Headless(e).MenuBandShown());
    // The screen node is a local destroyed before the fixture's engine, so the window must stop
    // pointing at it.
    e.windows[0].rootLayer = nullptr;
}

}  // namespace
}  // namespace kavrin::test
