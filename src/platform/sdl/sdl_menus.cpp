/*
 * Draws a menu bar, its drop-down panels, pop-up menus and a text input box into SDL windows and
 * runs their modal event loops on the main thread. SdlMenus keeps the bar and records what is
 * open; the host's Render calls DrawOverlays, which paints these as pictures blitted over the
 * window's frame. TakePress and TrackPopup set up a MenuTracker, and Track feeds SDL events into
 * it until an item is chosen or the menu is dismissed, passing back to the host the events the
 * engine must still see. InputDialog runs a similar loop of its own, and both loops return only
 * when they end.
 */
#include "platform/sdl/sdl_menus.h"

#include <algorithm>

#include "platform/sdl/sdl_keymap.h"

namespace kavrin::platform {

namespace {

constexpr int kVkBack = 0x08, kVkReturn = 0x0D;

// Half-open: the right and bottom edges lie outside, so {0, 0, 10, 10} holds x from 0 to 9.
bool Inside(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The next event of a modal loop, polled with short sleeps between. SDL's waiting call would have every event
// that arrives meanwhile send a wake-up message to the window over a second X connection; the last one can
// reach the server after the window is gone (a chosen item often ends the run), and the server's answer to it
// ended the process through Xlib's error handler when SDL closed that connection.
bool NextEvent(SDL_Event& e) {
    if (SDL_PollEvent(&e)) return true;
    // Sleeps only when the queue is empty, so a burst of events drains at once and an idle loop
    // wakes at most every 5 ms.
    SDL_Delay(5);
    return false;
}

}  // namespace

MenuText& SdlMenus::Text() {
    // Built on first use and kept for every later drawing and layout.
    if (!text_) text_ = std::make_unique<MenuText>(12);
    return *text_;
}

void SdlMenus::SetMenuBar(int index, const std::vector<MenuEntry>& bar) {
    const int before = barWindow_;
    bar_ = bar;
    // An empty bar removes the bar from every window (-2); kMenuBand puts it in window 0's band,
    // which shows only after ShowBand(true).
    barWindow_ = bar.empty() ? -2 : index;
    if (barWindow_ != kMenuBand) bandShown_ = false;
    // Only a change of owner changes layouts: the old owner shrinks back and the new one grows by
    // the bar's height.
    if (before != barWindow_) {
        if (before >= 0) host_.Relayout(before);
        if (barWindow_ >= 0) host_.Relayout(barWindow_);
    }
    // The band draws in window 0. The old owner is redrawn too, so its stale bar disappears.
    const int shown = barWindow_ == kMenuBand ? 0 : barWindow_;
    if (shown >= 0) host_.Render(shown);
    if (before >= 0 && before != shown) host_.Render(before);
}

void SdlMenus::ShowBand(bool show) {
    // Showing counts only while the bar is in band mode, and window 0 is redrawn only when
    // visibility actually changes.
    const bool now = show && barWindow_ == kMenuBand;
    if (now == bandShown_) return;
    bandShown_ = now;
    host_.Render(0);
}

void SdlMenus::Blit(int index, const Picture& picture, int x, int y) {
    SDL_Renderer* renderer = host_.RendererOf(index);
    // Makes a texture for this one copy and destroys it right after. The copy lands in the frame
    // being drawn, which Draw presents afterwards.
    if (!renderer || picture.width <= 0 || picture.height <= 0) return;
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                             picture.width, picture.height);
    if (!texture) return;
    SDL_UpdateTexture(texture, nullptr, picture.pixels.data(), picture.width * 4);
    SDL_Rect to{x, y, picture.width, picture.height};
    SDL_RenderCopy(renderer, texture, nullptr, &to);
    SDL_DestroyTexture(texture);
}

void SdlMenus::DrawOverlays(int index) {
    int width = 0, height = 0;
    host_.ClientSize(index, width, height);
    const bool barHere = barWindow_ == index && index >= 0;
    const bool bandHere = index == 0 && barWindow_ == kMenuBand && bandShown_;
    const bool tracking = tracker_ && openWindow_ == index;
    if (barHere || bandHere) {
        Picture picture;
        picture.Reset(width, kMenuBarHeight, 0xFFF2F2F2);
        // While a menu is open, the tracker's own item rectangles and open index are used, so the
        // highlight matches what it tracks.
        const std::vector<Rect> items = tracking ? tracker_->BarItems() : LayoutMenuBar(Text(), bar_, 0);
        PaintMenuBar(Text(), picture, bar_, items, tracking ? tracker_->BarOpen() : -1);
        Blit(index, picture, 0, 0);
    }
    if (tracking) {
        for (const MenuTracker::Panel& panel : tracker_->Panels()) {
            Picture picture;
            PaintMenuPanel(Text(), picture, panel);
            Blit(index, picture, panel.rect.left, panel.rect.top);
        }
    }
    if (dialog_ && openWindow_ == index) {
        Picture picture;
        // The box is the client width less 16, kept between 120 and 400: a 300-wide client gives
        // 284 and a 100-wide one gives 120.
        const int dialogWidth = std::min(std::max(width - 16, 120), 400);
        PaintInputDialog(Text(), picture, *dialog_, dialogWidth);
        const int space = BarSpace(index);
        // Centred in the client area under the bar; a box taller than the client starts at the
        // bar's lower edge.
        const int x = (width - picture.width) / 2, y = space + std::max(0, (height - picture.height) / 2);
        // Moves the OK rectangle from picture coordinates to window coordinates, where InputDialog
        // tests the clicks.
        dialog_->okButton = {dialog_->okButton.left + x, dialog_->okButton.top + y, dialog_->okButton.right + x,
                             dialog_->okButton.bottom + y};
        Blit(index, picture, x, y);
    }
}

bool SdlMenus::TakePress(int index, int x, int y, int button) {
    const bool barHere = barWindow_ == index && index >= 0 && y < kMenuBarHeight;
    const bool bandHere = index == 0 && barWindow_ == kMenuBand && bandShown_ && y < kMenuBarHeight;
    if (!barHere && !bandHere) return false;
    // Any press inside the bar strip is claimed, even a right click or one between items, so the
    // window never receives it.
    if (button != SDL_BUTTON_LEFT) return true;
    const std::vector<Rect> items = LayoutMenuBar(Text(), bar_, 0);
    int open = -1;
    // Finds the item under the press. Items with empty text never open, and where rectangles
    // overlap the last match wins.
    for (size_t i = 0; i < items.size(); ++i)
        if (Inside(items[i], x, y) && !bar_[i].textUtf8.empty()) open = static_cast<int>(i);
    if (open < 0) return true;
    int width = 0, height = 0;
    host_.ClientSize(index, width, height);
    const std::vector<MenuEntry> bar = bar_;  // a command may rebuild the bar meanwhile
    // The tracker's area is the whole renderer picture, client plus bar.
    MenuTracker tracker(Text(), width, height + BarSpace(index));
    tracker.OpenBar(bar, 0, open);
    // A bar's menu dismissed sends nothing.
    if (Track(index, tracker)) host_.PostMenuCommand(index, tracker.Chosen());
    return true;
}

uint32_t SdlMenus::TrackPopup(const std::vector<MenuEntry>& menu, int screenX, int screenY) {
    SDL_Window* window = host_.WindowOf(0);
    SDL_Renderer* renderer = host_.RendererOf(0);
    if (!window || !renderer || menu.empty()) return 0;
    int windowX = 0, windowY = 0;
    SDL_GetWindowPosition(window, &windowX, &windowY);
    float x = 0, y = 0;
    // The screen point becomes a window point by subtracting the window's position, and then a
    // point in the renderer's logical picture, the space the tracker draws in.
    SDL_RenderWindowToLogical(renderer, screenX - windowX, screenY - windowY, &x, &y);
    int width = 0, height = 0;
    host_.ClientSize(0, width, height);
    MenuTracker tracker(Text(), width, height + BarSpace(0));
    // The pop-up stays inside the window, the only place we can draw.
    tracker.OpenPopup(menu, std::clamp(static_cast<int>(x), 0, std::max(width - 1, 0)),
                      std::clamp(static_cast<int>(y), 0, std::max(height + BarSpace(0) - 1, 0)));
    // 0 means nothing was chosen; it is also returned when window 0 or the menu is missing.
    return Track(0, tracker) ? tracker.Chosen() : 0;
}

bool SdlMenus::Track(int index, MenuTracker& tracker) {
    // The cursor is forced visible for the menu, and its earlier visibility is restored
    // afterwards.
    const int cursor = SDL_ShowCursor(SDL_QUERY);
    SDL_ShowCursor(SDL_ENABLE);
    // tracker_ and openWindow_ make DrawOverlays paint the panels. Both are cleared before the
    // last Render, so the menu vanishes.
    tracker_ = &tracker;
    openWindow_ = index;
    host_.Render(index);
    MenuTracker::Outcome outcome = MenuTracker::Outcome::Open;
    while (outcome == MenuTracker::Outcome::Open) {
        SDL_Event e;
        if (!NextEvent(e)) continue;
        switch (e.type) {
        case SDL_QUIT:
            host_.Forward(e);
            outcome = MenuTracker::Outcome::Dismissed;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                outcome = MenuTracker::Outcome::Dismissed;
            }
            host_.Forward(e);
            break;
        case SDL_MOUSEMOTION:
            // Motion in other windows is ignored, while a press in another window dismisses the
            // menu.
            if (host_.IndexOf(e.motion.windowID) == index) outcome = tracker.Move(e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (host_.IndexOf(e.button.windowID) != index) outcome = MenuTracker::Outcome::Dismissed;
            else outcome = tracker.Press(e.button.x, e.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            // The engine still hears of the release, so that no button stays held.
            host_.Forward(e);
            if (host_.IndexOf(e.button.windowID) == index) outcome = tracker.Release(e.button.x, e.button.y);
            break;
        // Key presses go to the tracker only. Their releases are forwarded, so the engine's key
        // states do not stay down.
        case SDL_KEYDOWN: outcome = tracker.Key(VirtualKeyFromScancode(e.key.keysym.scancode)); break;
        case SDL_KEYUP: host_.Forward(e); break;
        default: break;
        }
        // Redraws after every event, including events the tracker ignored.
        host_.Render(index);
    }
    tracker_ = nullptr;
    openWindow_ = -2;
    host_.Render(index);
    SDL_ShowCursor(cursor);
    return outcome == MenuTracker::Outcome::Chosen;
}

bool SdlMenus::InputDialog(int owner, std::string_view caption, std::string_view message, std::string& text,
                           int limitBytes, int codePage) {
    // An owner outside the window range or without a window falls back to window 0. The call
    // returns false only when window 0 does not exist either.
    const int index = owner >= 0 && owner < kMaxWindows && host_.WindowOf(owner) ? owner : 0;
    if (!host_.WindowOf(index)) return false;
    InputDialogView view;
    view.captionUtf8 = caption;
    view.messageUtf8 = message;
    // Cuts the text to limitBytes bytes in the given code page; a limit of 0 or less leaves it
    // whole.
    auto fit = [&](const std::string& candidate) {
        return limitBytes > 0 ? CutToCodePageBytes(candidate, codePage, static_cast<size_t>(limitBytes)) : candidate;
    };
    view.textUtf8 = fit(text);
    const int cursor = SDL_ShowCursor(SDL_QUERY);
    SDL_ShowCursor(SDL_ENABLE);
    // Text input must be on for SDL to deliver the SDL_TEXTINPUT events that typed characters
    // arrive in.
    SDL_StartTextInput();
    dialog_ = &view;
    openWindow_ = index;
    host_.Render(index);
    bool done = false;
    while (!done) {
        SDL_Event e;
        if (!NextEvent(e)) continue;
        switch (e.type) {
        case SDL_QUIT:
            // The session ends: the box goes with the text it holds.
            host_.Forward(e);
            done = true;
            break;
        case SDL_TEXTINPUT:
            // Each typed piece is appended, and the whole text is cut to the limit again.
            view.textUtf8 = fit(view.textUtf8 + e.text.text);
            break;
        case SDL_KEYDOWN: {
            const int vk = VirtualKeyFromScancode(e.key.keysym.scancode);
            if (vk == kVkReturn) {
                done = true;
            } else if (vk == kVkBack && !view.textUtf8.empty()) {
                // Backspace removes one UTF-8 character by stepping back over continuation bytes
                // (10xxxxxx): for 61 C3 A9 it stops at C3 and leaves 61.
                size_t end = view.textUtf8.size() - 1;
                while (end > 0 && (static_cast<unsigned char>(view.textUtf8[end]) & 0xC0) == 0x80) --end;
                view.textUtf8.erase(end);
            }
            break;
        }
        case SDL_KEYUP: host_.Forward(e); break;
        case SDL_MOUSEBUTTONDOWN:
            // OK acts like a button: both the press and the release must land on it.
            if (host_.IndexOf(e.button.windowID) == index && e.button.button == SDL_BUTTON_LEFT)
                view.okPressed = Inside(view.okButton, e.button.x, e.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            host_.Forward(e);
            if (view.okPressed && Inside(view.okButton, e.button.x, e.button.y)) done = true;
            view.okPressed = false;
            break;
        case SDL_WINDOWEVENT:
            // OK is the only way out: the close box does nothing while the box is open.
            if (e.window.event != SDL_WINDOWEVENT_CLOSE) host_.Forward(e);
            break;
        default: break;
        }
        host_.Render(index);
    }
    SDL_StopTextInput();
    dialog_ = nullptr;
    openWindow_ = -2;
    host_.Render(index);
    SDL_ShowCursor(cursor);
    // The edited text is written back and true is returned on every way out, quit included.
    text = view.textUtf8;
    return true;
}

}  // namespace kavrin::platform
