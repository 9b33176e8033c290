/*
 * Lays out, paints and steers the engine's own menus and input dialog, all drawn into in-memory
 * Pictures whose fills are clipped to the picture. MenuText renders each code point once at four
 * times its size through FontService, reduces it to an alpha coverage map and caches it, and every
 * width and drawing call goes through that cache. LayoutMenuBar and MenuTracker::Layout place
 * rectangles, and the Paint functions turn those rectangles into pixels. MenuTracker keeps a stack
 * of open panels: the first is the bar item's drop-down or the pop-up, and each later one is the
 * submenu of the hot row above it. Its Move, Press, Release and Key calls each return an Outcome,
 * and after Chosen the caller reads Chosen(). Panels and the bar hold pointers into the caller's
 * menu vectors, so those vectors must outlive the tracker's use of them.
 */
#include "platform/menu_drawing.h"

#include <algorithm>

namespace kavrin::platform {

namespace {

constexpr uint32_t kPaper = 0xFFF2F2F2;
constexpr uint32_t kBorder = 0xFF888888;
constexpr uint32_t kRule = 0xFFC8C8C8;
constexpr uint32_t kInk = 0xFF000000;
constexpr uint32_t kGrayInk = 0xFF9A9A9A;
constexpr uint32_t kHighlight = 0xFF3669C9;
constexpr uint32_t kHighlightInk = 0xFFFFFFFF;
constexpr uint32_t kHighlightGrayInk = 0xFFB8C8E8;
// Text in a row starts kCheckColumn pixels in, which leaves room for the check mark drawn at left
// + 6; kArrowColumn is kept free at the right for the submenu arrow.
constexpr int kCheckColumn = 20;
constexpr int kArrowColumn = 18;
constexpr int kBarPadding = 8;

// Windows virtual-key codes, as the header's Key contract states.
constexpr int kVkReturn = 0x0D, kVkEscape = 0x1B, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;

bool Inside(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
// An entry with empty text is a separator: layout gives it a thin row, and hit tests, stepping and
// activation skip it.
bool Separator(const MenuEntry& e) { return e.textUtf8.empty(); }

// A per-channel linear blend with alpha from 0 to 255, where + 127 rounds to the nearest value;
// e.g. under 0, colour 255, alpha 128 gives (32640 + 127) / 255 = 128. The result is always
// opaque.
uint32_t Mix(uint32_t under, uint32_t colour, int alpha) {
    auto channel = [&](int shift) {
        const int a = static_cast<int>((under >> shift) & 0xFF), b = static_cast<int>((colour >> shift) & 0xFF);
        return static_cast<uint32_t>((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

// A check mark in the check column, row centred on y.
void PaintCheck(Picture& p, int x, int y, uint32_t colour) {
    // Each '#' is one pixel; the six rows run from y − 3 to y + 2.
    static const char* const kShape[] = {"       ##", "      ## ", "#    ##  ", "##  ##   ", " ####    ", "  ##     "};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; kShape[r][c]; ++c)
            if (kShape[r][c] == '#') p.Fill({x + c, y - 3 + r, x + c + 1, y - 2 + r}, colour);
}

// A small triangle pointing right, centred on y.
void PaintArrow(Picture& p, int x, int y, uint32_t colour) {
    // Column c covers rows y − 3 + c up to y + 4 − c (exclusive), so the heights are 7, 5, 3 and
    // 1.
    for (int c = 0; c < 4; ++c) p.Fill({x + c, y - 3 + c, x + c + 1, y + 4 - c}, colour);
}

}  // namespace

// Negative sizes become 0, which gives an empty picture; every pixel is set to the colour.
void Picture::Reset(int w, int h, uint32_t colour) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), colour);
}

// The rectangle is clipped to the picture. std::max(left, right) keeps the filled range from
// running backwards when the rectangle lies wholly left or right of the picture.
void Picture::Fill(const Rect& r, uint32_t colour) {
    const int left = std::max(r.left, 0), right = std::min(r.right, width);
    const int top = std::max(r.top, 0), bottom = std::min(r.bottom, height);
    for (int y = top; y < bottom; ++y)
        std::fill(pixels.begin() + static_cast<ptrdiff_t>(y) * width + left,
                  pixels.begin() + static_cast<ptrdiff_t>(y) * width + std::max(left, right), colour);
}

// Draws a one-pixel border just inside r; the four strips overlap at the corners.
void Picture::Frame(const Rect& r, uint32_t colour) {
    Fill({r.left, r.top, r.right, r.top + 1}, colour);
    Fill({r.left, r.bottom - 1, r.right, r.bottom}, colour);
    Fill({r.left, r.top, r.left + 1, r.bottom}, colour);
    Fill({r.right - 1, r.top, r.right, r.bottom}, colour);
}

// The sequence length comes from the lead byte. A bad lead byte, or a sequence cut off by the end,
// yields U+FFFD and moves on one byte. E.g. 0xC3 0xA9: length 2, 0xC3 & 0x1F = 3, then (3 << 6) |
// 0x29 = 0xE9.
std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

// The family is chosen once; when it is empty, every glyph is blank and only advances remain.
MenuText::MenuText(int pixels) : size_(pixels) {
    family_ = fonts_.BestMatch("sans-serif", "ja");
}

// The map entry is created before drawing, so a code point the font cannot draw is still cached,
// with all-zero coverage. std::map keeps references stable, so returned glyphs survive later
// insertions.
const MenuText::Glyph& MenuText::GlyphOf(char32_t codepoint) {
    auto found = glyphs_.find(codepoint);
    if (found != glyphs_.end()) return found->second;
    Glyph& glyph = glyphs_[codepoint];
    // Drawn four times as large and reduced, each pixel's alpha from the ink of its 4 × 4 block.
    const int side = (6 * size_ + 7) / 8 * 8;
    canvas_.Reset(side);
    const bool drawn = !family_.empty() && fonts_.Draw(family_, false, 4 * size_, codepoint, canvas_);
    const int cells = side / 4;
    int rightmost = -1;
    std::vector<uint8_t> coverage(static_cast<size_t>(cells) * cells, 0);
    if (drawn) {
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x) {
                int ink = 0;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx) ink += canvas_.Ink(4 * x + dx, 4 * y + dy) ? 1 : 0;
                // 16 sub-pixels × 16 would be 256, so a fully inked cell is capped at 255.
                coverage[static_cast<size_t>(y) * cells + x] = static_cast<uint8_t>(std::min(255, ink * 16));
                if (ink) rightmost = std::max(rightmost, x);
            }
    }
    glyph.width = cells;
    glyph.coverage = std::move(coverage);
    // Blank glyphs get max(3, size / 3), which is 4 at size 12. Code points from U+2E80 up are at
    // least size_ wide; others end one pixel after their rightmost inked column.
    if (codepoint == U' ' || rightmost < 0) glyph.advance = std::max(3, size_ / 3);
    else if (codepoint >= 0x2E80) glyph.advance = std::max(size_, rightmost + 2);
    else glyph.advance = rightmost + 1;
    return glyph;
}

int MenuText::Width(std::string_view utf8) {
    int width = 0;
    for (char32_t c : DecodeUtf8(utf8)) width += GlyphOf(c).advance;
    return width;
}

// y is the top of the glyph square. Pixels outside the picture are skipped one by one, while x
// still advances past clipped glyphs.
void MenuText::Draw(Picture& picture, int x, int y, std::string_view utf8, uint32_t colour) {
    for (char32_t c : DecodeUtf8(utf8)) {
        const Glyph& g = GlyphOf(c);
        for (int gy = 0; gy < g.width; ++gy) {
            const int py = y + gy;
            if (py < 0 || py >= picture.height) continue;
            for (int gx = 0; gx < g.width; ++gx) {
                const int px = x + gx;
                const uint8_t a = g.coverage[static_cast<size_t>(gy) * g.width + gx];
                if (!a || px < 0 || px >= picture.width) continue;
                uint32_t& under = picture.pixels[static_cast<size_t>(py) * picture.width + px];
                under = Mix(under, colour, a);
            }
        }
        x += g.advance;
    }
}

// Items run left to right from x = 0. A separator leaves a kBarPadding gap; any other item is its
// text width plus padding on both sides, e.g. text 30 wide gives a 46-pixel item.
std::vector<Rect> LayoutMenuBar(MenuText& text, const std::vector<MenuEntry>& bar, int top) {
    std::vector<Rect> items;
    int x = 0;
    for (const MenuEntry& e : bar) {
        const int width = Separator(e) ? kBarPadding : text.Width(e.textUtf8) + 2 * kBarPadding;
        items.push_back({x, top, x + width, top + kMenuBarHeight});
        x += width;
    }
    return items;
}

void PaintMenuBar(MenuText& text, Picture& picture, const std::vector<MenuEntry>& bar, const std::vector<Rect>& items,
                  int open) {
    // Only the bar's rows are painted; the last row is the rule, and item highlights stop just
    // above it.
    picture.Fill({0, 0, picture.width, kMenuBarHeight}, kPaper);
    picture.Fill({0, kMenuBarHeight - 1, picture.width, kMenuBarHeight}, kRule);
    // Centres the text vertically, then lifts it one pixel.
    const int textTop = (kMenuBarHeight - text.Height()) / 2 - 1;
    for (size_t i = 0; i < bar.size() && i < items.size(); ++i) {
        if (Separator(bar[i])) continue;
        const Rect r{items[i].left, 0, items[i].right, kMenuBarHeight - 1};
        const bool hot = static_cast<int>(i) == open;
        if (hot) picture.Fill(r, kHighlight);
        const uint32_t ink = bar[i].grayed ? (hot ? kHighlightGrayInk : kGrayInk) : hot ? kHighlightInk : kInk;
        text.Draw(picture, r.left + kBarPadding, textTop, bar[i].textUtf8, ink);
    }
}

// The picture is sized to the panel alone. Rows are in area coordinates, so each is shifted by the
// panel's origin before painting.
void PaintMenuPanel(MenuText& text, Picture& picture, const MenuTracker::Panel& panel) {
    const Rect& box = panel.rect;
    picture.Reset(box.Width(), box.Height(), kPaper);
    picture.Frame({0, 0, box.Width(), box.Height()}, kBorder);
    const auto& entries = *panel.entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        Rect r = panel.rows[i];
        r.left -= box.left;
        r.right -= box.left;
        r.top -= box.top;
        r.bottom -= box.top;
        const int middle = (r.top + r.bottom) / 2;
        if (Separator(e)) {
            picture.Fill({r.left + 4, middle, r.right - 4, middle + 1}, kRule);
            continue;
        }
        const bool hot = static_cast<int>(i) == panel.hot;
        if (hot) picture.Fill(r, kHighlight);
        const uint32_t ink = e.grayed ? (hot ? kHighlightGrayInk : kGrayInk) : hot ? kHighlightInk : kInk;
        if (e.checked) PaintCheck(picture, r.left + 6, middle, ink);
        text.Draw(picture, r.left + kCheckColumn, r.top + (r.Height() - text.Height()) / 2 - 1, e.textUtf8, ink);
        if (e.hasSubmenu) PaintArrow(picture, r.right - kArrowColumn + 6, middle, ink);
    }
}

// Width is the widest text plus both columns plus 4, at least 80; height is 4 plus every row, a
// 2-pixel margin at top and bottom. A panel that overflows on the right is placed to end at
// leftOfParent, so a submenu flips to its parent's left side. One that overflows at the bottom
// moves up. The final clamps at 0 pin a panel larger than the area to the top-left.
MenuTracker::Panel MenuTracker::Layout(const std::vector<MenuEntry>& menu, int x, int y, int leftOfParent) {
    Panel panel;
    panel.entries = &menu;
    int width = 0, height = 4;
    for (const MenuEntry& e : menu) {
        width = std::max(width, Separator(e) ? 0 : text_.Width(e.textUtf8));
        height += Separator(e) ? kSeparatorHeight : kRowHeight;
    }
    width = std::max(width + kCheckColumn + kArrowColumn + 4, 80);
    if (x + width > areaWidth_) x = std::min(leftOfParent, areaWidth_) - width;
    if (y + height > areaHeight_) y = areaHeight_ - height;
    x = std::max(x, 0);
    y = std::max(y, 0);
    panel.rect = {x, y, x + width, y + height};
    int top = y + 2;
    for (const MenuEntry& e : menu) {
        const int h = Separator(e) ? kSeparatorHeight : kRowHeight;
        panel.rows.push_back({x + 2, top, x + width - 2, top + h});
        top += h;
    }
    return panel;
}

// Clearing bar_ makes bar hit tests return −1 and turns the bar-only keys into no-ops.
void MenuTracker::OpenPopup(const std::vector<MenuEntry>& menu, int x, int y) {
    bar_ = nullptr;
    barItems_.clear();
    barOpen_ = -1;
    panels_.clear();
    panels_.push_back(Layout(menu, x, y, x));
}

// pressed_ follows the open argument even when it is out of range and no item opens.
void MenuTracker::OpenBar(const std::vector<MenuEntry>& bar, int barTop, int open) {
    bar_ = &bar;
    barItems_ = LayoutMenuBar(text_, bar, barTop);
    panels_.clear();
    barOpen_ = -1;
    // Opened by a press on the item: its release over a command item chooses it.
    pressed_ = open >= 0;
    if (open >= 0 && open < static_cast<int>(bar.size())) OpenBarItem(open, false);
}

// barOpen_ is set even for a grayed item or one without a submenu. No panel opens then, but the
// item stays highlighted, and Release or Return can choose a command item.
void MenuTracker::OpenBarItem(int index, bool selectFirst) {
    panels_.clear();
    barOpen_ = index;
    const MenuEntry& e = (*bar_)[index];
    if (!e.hasSubmenu || e.grayed) return;
    const Rect& item = barItems_[index];
    panels_.push_back(Layout(e.submenu, item.left, item.bottom, item.left));
    if (selectFirst) Step(panels_.back(), 1);
}

// Deeper panels are dropped first. The submenu overlaps the parent's right edge by 2 and sits 2
// above the row's top, so its first row lines up with the parent row.
void MenuTracker::OpenSubmenu(size_t depth, int row, bool selectFirst) {
    panels_.resize(depth + 1);
    const Panel& parent = panels_[depth];
    const MenuEntry& e = (*parent.entries)[row];
    if (!e.hasSubmenu || e.grayed) return;
    const Rect& r = parent.rows[row];
    Panel sub = Layout(e.submenu, parent.rect.right - 2, r.top - 2, parent.rect.left);
    if (selectFirst) Step(sub, 1);
    panels_.push_back(std::move(sub));
}

int MenuTracker::RowAt(const Panel& panel, int x, int y) const {
    for (size_t i = 0; i < panel.rows.size(); ++i)
        if (Inside(panel.rows[i], x, y)) return static_cast<int>(i);
    return -1;
}

int MenuTracker::BarItemAt(int x, int y) const {
    if (!bar_) return -1;
    for (size_t i = 0; i < barItems_.size(); ++i)
        if (Inside(barItems_[i], x, y) && !Separator((*bar_)[i])) return static_cast<int>(i);
    return -1;
}

// Wraps around and skips separators; starting from −1 or n makes the first step land on the first
// or last entry. E.g. n = 4, hot = 3, direction 1 gives 0. With only separators, or no entries,
// hot stays as it was.
void MenuTracker::Step(Panel& panel, int direction) {
    const int n = static_cast<int>(panel.entries->size());
    int i = panel.hot < 0 ? (direction > 0 ? -1 : n) : panel.hot;
    for (int k = 0; k < n; ++k) {
        i = (i + direction + n) % n;
        if (!Separator((*panel.entries)[i])) {
            panel.hot = i;
            return;
        }
    }
}

// Separators and grayed rows leave the menus open unchanged; a submenu row opens its submenu with
// its first row hot.
MenuTracker::Outcome MenuTracker::Activate(size_t depth, int row) {
    const MenuEntry& e = (*panels_[depth].entries)[row];
    if (Separator(e) || e.grayed) return Outcome::Open;
    if (e.hasSubmenu) {
        OpenSubmenu(depth, row, true);
        return Outcome::Open;
    }
    chosen_ = e.id;
    return Outcome::Chosen;
}

// Panels are searched deepest first, because a submenu can lie over its parent. Entering a
// different row closes every deeper panel; a separator row clears the highlight. Outside all
// panels, hovering a bar item switches the open drop-down, and otherwise nothing changes.
MenuTracker::Outcome MenuTracker::Move(int x, int y) {
    for (size_t d = panels_.size(); d-- > 0;) {
        Panel& panel = panels_[d];
        if (!Inside(panel.rect, x, y)) continue;
        const int row = RowAt(panel, x, y);
        if (row < 0 || row == panel.hot) return Outcome::Open;
        panels_.resize(d + 1);
        Panel& here = panels_[d];
        if (Separator((*here.entries)[row])) {
            here.hot = -1;
            return Outcome::Open;
        }
        here.hot = row;
        OpenSubmenu(d, row, false);
        return Outcome::Open;
    }
    const int item = BarItemAt(x, y);
    if (item >= 0 && item != barOpen_) OpenBarItem(item, false);
    return Outcome::Open;
}

// A press inside any panel only marks pressed_; one on another bar item opens it. A press anywhere
// else dismisses the menus.
MenuTracker::Outcome MenuTracker::Press(int x, int y) {
    for (const Panel& panel : panels_)
        if (Inside(panel.rect, x, y)) {
            pressed_ = true;
            return Outcome::Open;
        }
    const int item = BarItemAt(x, y);
    if (item >= 0) {
        // The open item's title closes its menu again.
        if (item == barOpen_) return Outcome::Dismissed;
        OpenBarItem(item, false);
        pressed_ = true;
        return Outcome::Open;
    }
    return Outcome::Dismissed;
}

// Releasing over a row activates it, so a submenu row opens its submenu. Releasing on the open bar
// item chooses it only if it is a command and a press came first; any other release keeps the
// menus open.
MenuTracker::Outcome MenuTracker::Release(int x, int y) {
    for (size_t d = panels_.size(); d-- > 0;) {
        if (!Inside(panels_[d].rect, x, y)) continue;
        const int row = RowAt(panels_[d], x, y);
        return row < 0 ? Outcome::Open : Activate(d, row);
    }
    const int item = BarItemAt(x, y);
    if (item >= 0 && item == barOpen_ && pressed_) {
        const MenuEntry& e = (*bar_)[item];
        if (!e.hasSubmenu && !e.grayed) {
            chosen_ = e.id;
            return Outcome::Chosen;
        }
    }
    return Outcome::Open;
}

MenuTracker::Outcome MenuTracker::Key(int vk) {
    // In a pop-up, barCount is 0, so moveBar does nothing.
    const int barCount = bar_ ? static_cast<int>(bar_->size()) : 0;
    auto moveBar = [&](int direction) {
        if (barCount == 0) return;
        // With no item open (−1) and direction 1, the search starts at item 0.
        int i = barOpen_;
        for (int k = 0; k < barCount; ++k) {
            i = (i + direction + barCount) % barCount;
            if (!Separator((*bar_)[i])) break;
        }
        OpenBarItem(i, true);
    };
    switch (vk) {
    case kVkEscape:
        if (panels_.size() > 1) {
            panels_.pop_back();
            return Outcome::Open;
        }
        return Outcome::Dismissed;
    case kVkUp:
    case kVkDown:
        // Without panels but with an open bar item, this reopens it with its first row selected,
        // which opens the drop-down if the item has one.
        if (panels_.empty()) {
            if (barOpen_ >= 0) OpenBarItem(barOpen_, true);
        } else {
            Step(panels_.back(), vk == kVkDown ? 1 : -1);
            panels_.resize(panels_.size());
        }
        return Outcome::Open;
    case kVkRight: {
        if (!panels_.empty()) {
            Panel& deepest = panels_.back();
            if (deepest.hot >= 0) {
                const MenuEntry& e = (*deepest.entries)[deepest.hot];
                if (e.hasSubmenu && !e.grayed) {
                    OpenSubmenu(panels_.size() - 1, deepest.hot, true);
                    return Outcome::Open;
                }
            }
        }
        moveBar(1);
        return Outcome::Open;
    }
    case kVkLeft:
        if (panels_.size() > 1) {
            panels_.pop_back();
            return Outcome::Open;
        }
        moveBar(-1);
        return Outcome::Open;
    case kVkReturn:
        if (!panels_.empty() && panels_.back().hot >= 0) return Activate(panels_.size() - 1, panels_.back().hot);
        // A pop-up has barOpen_ at −1, so this never dereferences a null bar_.
        if (panels_.empty() && barOpen_ >= 0 && !(*bar_)[barOpen_].hasSubmenu && !(*bar_)[barOpen_].grayed) {
            chosen_ = (*bar_)[barOpen_].id;
            return Outcome::Chosen;
        }
        return Outcome::Open;
    default: return Outcome::Open;
    }
}

// The message is split on '\n' with '\r' dropped, and the dialog height follows from the line
// count. At size 12 with one line: 24 + 12 + 18 + 8 + 24 + 12 + 26 + 12 = 136. okButton is written
// back into view so the caller can hit-test it.
void PaintInputDialog(MenuText& text, Picture& picture, InputDialogView& view, int width) {
    std::vector<std::string> lines;
    {
        std::string line;
        for (char c : view.messageUtf8) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else if (c != '\r') {
                line += c;
            }
        }
        lines.push_back(line);
    }
    const int lineHeight = text.Height() + 6;
    const int captionHeight = 24, margin = 12, fieldHeight = 24, buttonHeight = 26;
    const int height = captionHeight + margin + static_cast<int>(lines.size()) * lineHeight + 8 + fieldHeight + margin +
                       buttonHeight + margin;
    picture.Reset(width, height, kPaper);
    picture.Fill({0, 0, width, captionHeight}, kHighlight);
    text.Draw(picture, margin, (captionHeight - text.Height()) / 2 - 1, view.captionUtf8, kHighlightInk);
    int y = captionHeight + margin;
    for (const std::string& line : lines) {
        text.Draw(picture, margin, y, line, kInk);
        y += lineHeight;
    }
    y += 8;
    const Rect field{margin, y, width - margin, y + fieldHeight};
    picture.Fill(field, 0xFFFFFFFF);
    picture.Frame(field, kBorder);
    // A text wider than the field shows its end, where the caret is.
    std::u32string all = DecodeUtf8(view.textUtf8);
    std::string shown = view.textUtf8;
    const int room = field.Width() - 12;
    // Removes whole leading code points, stepping over continuation bytes, until the rest fits in
    // field width − 12.
    while (!shown.empty() && text.Width(shown) > room) {
        size_t cut = 1;
        while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) ++cut;
        shown.erase(0, cut);
    }
    const int textTop = y + (fieldHeight - text.Height()) / 2 - 1;
    text.Draw(picture, field.left + 5, textTop, shown, kInk);
    // The caret sits one pixel after the shown text, inset 4 from the field's top and bottom.
    const int caret = field.left + 5 + text.Width(shown) + 1;
    picture.Fill({caret, y + 4, caret + 1, y + fieldHeight - 4}, kInk);
    y += fieldHeight + margin;
    // The OK button is 80 pixels wide at the right margin; its label is centred within it.
    view.okButton = {width - margin - 80, y, width - margin, y + buttonHeight};
    picture.Fill(view.okButton, view.okPressed ? kHighlight : 0xFFE4E4E4);
    picture.Frame(view.okButton, kBorder);
    const int okWidth = text.Width("OK");
    text.Draw(picture, view.okButton.left + (80 - okWidth) / 2, y + (buttonHeight - text.Height()) / 2 - 1, "OK",
              view.okPressed ? kHighlightInk : kInk);
    picture.Frame({0, 0, width, height}, kBorder);
}

}  // namespace kavrin::platform
