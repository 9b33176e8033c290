// The menus the engine draws itself: how keys and the pointer move through them, and where they open.
#include <gtest/gtest.h>

#include "platform/menu_drawing.h"

namespace kavrin::platform {
namespace {

constexpr int kDown = 0x28, kUp = 0x26, kRight = 0x27, kLeft = 0x25, kReturn = 0x0D, kEscape = 0x1B;

MenuEntry Item(const std::string& text, uint32_t id, bool grayed = false) {
    MenuEntry e;
    e.textUtf8 = text;
    e.id = id;
    e.grayed = grayed;
    return e;
}

MenuEntry Folder(const std::string& text, std::vector<MenuEntry> items) {
    MenuEntry e = Item(text, 0);
    e.hasSubmenu = true;
    e.submenu = std::move(items);
    return e;
}

using Outcome = MenuTracker::Outcome;

TEST(MenuTracker, KeysSkipSeparatorsEnterSubmenusAndChooseEnabledItems) {
    MenuText text;
    const std::vector<MenuEntry> menu = {Item("A", 1), Item("", 0), Item("B", 2, true),
                                         Folder("Sub", {Item("C", 3)}), Item("D", 4)};
    MenuTracker tracker(text, 400, 300);
    tracker.OpenPopup(menu, 10, 10);
    EXPECT_EQ(tracker.Key(kDown), Outcome::Open);
    EXPECT_EQ(tracker.Panels().back().hot, 0);
    tracker.Key(kDown);
    EXPECT_EQ(tracker.Panels().back().hot, 2);
    EXPECT_EQ(tracker.Key(kReturn), Outcome::Open);  // grayed: nothing happens
    tracker.Key(kUp);
    tracker.Key(kUp);
    EXPECT_EQ(tracker.Panels().back().hot, 4);  // round from the top to the last item
    tracker.Key(kUp);
    EXPECT_EQ(tracker.Key(kRight), Outcome::Open);
    ASSERT_EQ(tracker.Panels().size(), 2u);
    EXPECT_EQ(tracker.Panels()[1].hot, 0);
    EXPECT_GE(tracker.Panels()[1].rect.left, tracker.Panels()[0].rect.right - 2);
    tracker.Key(kLeft);
    EXPECT_EQ(tracker.Panels().size(), 1u);
    tracker.Key(kRight);
    EXPECT_EQ(tracker.Key(kReturn), Outcome::Chosen);
    EXPECT_EQ(tracker.Chosen(), 3u);

    tracker.OpenPopup(menu, 10, 10);
    tracker.Key(kDown);
    EXPECT_EQ(tracker.Key(kEscape), Outcome::Dismissed);
}

TEST(MenuTracker, PointerOpensChoosesAndDismisses) {
    MenuText text;
    const std::vector<MenuEntry> bar = {Folder("File", {Item("Open", 11), Item("", 0), Item("Quit", 12)}),
                                        Item("Help", 5)};
    MenuTracker tracker(text, 400, 300);
    tracker.OpenBar(bar, 0, 0);
    ASSERT_EQ(tracker.Panels().size(), 1u);
    const MenuTracker::Panel& panel = tracker.Panels()[0];
    EXPECT_EQ(panel.rect.top, kMenuBarHeight);
    // Releasing the opening press over the title keeps the menu open; a separator is never hot.
    EXPECT_EQ(tracker.Release(5, 5), Outcome::Open);
    tracker.Move(panel.rows[1].left + 5, panel.rows[1].top + 2);
    EXPECT_EQ(tracker.Panels()[0].hot, -1);
    EXPECT_EQ(tracker.Release(panel.rows[2].left + 5, panel.rows[2].top + 5), Outcome::Chosen);
    EXPECT_EQ(tracker.Chosen(), 12u);

    // Sliding to the next title opens its menu; a click on a command title chooses it.
    tracker.OpenBar(bar, 0, 0);
    const Rect help = tracker.BarItems()[1];
    tracker.Move(help.left + 2, 5);
    EXPECT_EQ(tracker.BarOpen(), 1);
    EXPECT_TRUE(tracker.Panels().empty());
    tracker.OpenBar(bar, 0, 1);
    EXPECT_EQ(tracker.Release(help.left + 2, 5), Outcome::Chosen);
    EXPECT_EQ(tracker.Chosen(), 5u);

    // A press outside everything, or on the open title again, closes the menus.
    tracker.OpenBar(bar, 0, 0);
    EXPECT_EQ(tracker.Press(390, 290), Outcome::Dismissed);
    tracker.OpenBar(bar, 0, 0);
    EXPECT_EQ(tracker.Press(5, 5), Outcome::Dismissed);
}

TEST(MenuTracker, MenusStayInsideTheArea) {
    MenuText text;
    const std::vector<MenuEntry> menu = {Item("Open a long file name", 1), Folder("More", {Item("X", 2)})};
    MenuTracker tracker(text, 400, 100);
    tracker.OpenPopup(menu, 395, 95);
    const Rect r = tracker.Panels()[0].rect;
    EXPECT_LE(r.right, 400);
    EXPECT_LE(r.bottom, 100);
    EXPECT_GE(r.left, 0);
    tracker.Key(kUp);
    tracker.Key(kRight);
    ASSERT_EQ(tracker.Panels().size(), 2u);
    // No room on the right: the submenu opens to the left of its parent.
    EXPECT_LE(tracker.Panels()[1].rect.right, r.left);
}

}  // namespace
}  // namespace kavrin::platform
