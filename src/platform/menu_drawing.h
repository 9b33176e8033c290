// Menus and the input dialog as this engine draws them itself: their layout, their pixels and the way the
// mouse and keys move through them. Backends only feed events in and put the pictures on screen.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts.h"
#include "platform/platform.h"

namespace kavrin::platform {

// A picture of top-down rows of 0xAARRGGBB pixels (blue, green, red, alpha in memory).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    void Reset(int w, int h, uint32_t colour);
    void Fill(const Rect& r, uint32_t colour);
    void Frame(const Rect& r, uint32_t colour);
};

// Text in one plain face at one size: measuring and drawing UTF-8 with anti-aliased glyphs.
class MenuText {
public:
    explicit MenuText(int pixels = 12);
    int Width(std::string_view utf8);
    int Height() const { return size_; }
    // The top of the text's line at y.
    void Draw(Picture& picture, int x, int y, std::string_view utf8, uint32_t colour);

private:
    struct Glyph {
        int advance = 0;
        int width = 0;
        std::vector<uint8_t> coverage;  // size_ rows of `width` alpha values
    };
    const Glyph& GlyphOf(char32_t codepoint);

    int size_;
    FontService fonts_;
    std::string family_;
    GlyphCanvas canvas_;
    std::map<char32_t, Glyph> glyphs_;
};

std::u32string DecodeUtf8(std::string_view utf8);

// The open menus and where the pointer and keys are among them.
class MenuTracker {
public:
    struct Panel {
        const std::vector<MenuEntry>* entries = nullptr;
        Rect rect;
        std::vector<Rect> rows;  // one per entry, in picture coordinates
        int hot = -1;
    };
    enum class Outcome { Open, Chosen, Dismissed };

    static constexpr int kRowHeight = 20;
    static constexpr int kSeparatorHeight = 9;

    MenuTracker(MenuText& text, int areaWidth, int areaHeight) : text_(text), areaWidth_(areaWidth), areaHeight_(areaHeight) {}

    // A pop-up menu with its top-left corner at (x, y), moved inside the area where it would not fit.
    void OpenPopup(const std::vector<MenuEntry>& menu, int x, int y);
    // A menu bar at the top of the area (y from barTop), with item `open` pressed (its drop-down open), or -1.
    void OpenBar(const std::vector<MenuEntry>& bar, int barTop, int open);

    Outcome Move(int x, int y);
    Outcome Press(int x, int y);
    Outcome Release(int x, int y);
    // Windows virtual-key codes: arrows, Return, Escape.
    Outcome Key(int virtualKey);

    uint32_t Chosen() const { return chosen_; }
    const std::vector<Panel>& Panels() const { return panels_; }
    // The bar's items and the one whose drop-down is open.
    const std::vector<Rect>& BarItems() const { return barItems_; }
    int BarOpen() const { return barOpen_; }

private:
    Panel Layout(const std::vector<MenuEntry>& menu, int x, int y, int leftOfParent) ;
    void OpenSubmenu(size_t depth, int row, bool selectFirst);
    void OpenBarItem(int index, bool selectFirst);
    int RowAt(const Panel& panel, int x, int y) const;
    int BarItemAt(int x, int y) const;
    Outcome Activate(size_t depth, int row);
    void Step(Panel& panel, int direction);

    MenuText& text_;
    int areaWidth_;
    int areaHeight_;
    std::vector<Panel> panels_;
    const std::vector<MenuEntry>* bar_ = nullptr;
    std::vector<Rect> barItems_;
    int barOpen_ = -1;
    bool pressed_ = false;  // a button went down inside the menus since they opened
    uint32_t chosen_ = 0;
};

// Lays out a bar's items from x = 0 across `width`, the same way the tracker does.
std::vector<Rect> LayoutMenuBar(MenuText& text, const std::vector<MenuEntry>& bar, int top);
// Pictures of a bar (its open item highlighted) and of an open panel.
void PaintMenuBar(MenuText& text, Picture& picture, const std::vector<MenuEntry>& bar, const std::vector<Rect>& items,
                  int open);
void PaintMenuPanel(MenuText& text, Picture& picture, const MenuTracker::Panel& panel);

// The input dialog: a caption, a message, a one-line field and an OK button.
struct InputDialogView {
    std::string captionUtf8;
    std::string messageUtf8;
    std::string textUtf8;
    bool okPressed = false;
    // Laid out by PaintInputDialog, in the dialog picture's coordinates.
    Rect okButton;
};
void PaintInputDialog(MenuText& text, Picture& picture, InputDialogView& view, int width);

}  // namespace kavrin::platform
