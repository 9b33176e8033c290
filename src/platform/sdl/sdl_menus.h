// Menus and the input dialog on SDL windows: SDL has no menus of its own, so the menu bar, its drop-down
// menus, pop-up menus and the input dialog are drawn by us over the window and run modal loops of their own.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/menu_drawing.h"
#include "platform/platform.h"

namespace kavrin::platform {

// What the menus need of the backend; everything runs on the main thread.
class SdlMenuHost {
public:
    virtual ~SdlMenuHost() = default;
    virtual SDL_Window* WindowOf(int index) = 0;
    virtual SDL_Renderer* RendererOf(int index) = 0;
    // The client size of a window.
    virtual void ClientSize(int index, int& width, int& height) = 0;
    // Draws the window again: the picture, then OverlayOf's pictures.
    virtual void Render(int index) = 0;
    // A window's layout changed (its menu bar came or went).
    virtual void Relayout(int index) = 0;
    // The backend's own handling of an event that the menus do not take.
    virtual void Forward(const SDL_Event& event) = 0;
    virtual int IndexOf(Uint32 windowId) = 0;
    // A menu command for the engine.
    virtual void PostMenuCommand(int window, uint32_t id) = 0;
};

class SdlMenus {
public:
    explicit SdlMenus(SdlMenuHost& host) : host_(host) {}

    // Rows of the renderer's picture above the client area of window `index` (its menu bar in a window).
    int BarSpace(int index) const { return barWindow_ == index && index >= 0 ? kMenuBarHeight : 0; }
    void SetMenuBar(int index, const std::vector<MenuEntry>& bar);
    void ShowBand(bool show);
    // Draws the bar, the band and open menus or the dialog over the window (the renderer in logical pixels).
    void DrawOverlays(int index);
    // A button press at logical (x, y) of window `index`: true when it went to the menu bar (and was handled).
    bool TakePress(int index, int x, int y, int button);
    uint32_t TrackPopup(const std::vector<MenuEntry>& menu, int screenX, int screenY);
    bool InputDialog(int owner, std::string_view caption, std::string_view message, std::string& text, int limitBytes,
                     int codePage);

private:
    MenuText& Text();
    // Runs the tracker until an item is chosen (true) or the menus are dismissed.
    bool Track(int index, MenuTracker& tracker);
    void Blit(int index, const Picture& picture, int x, int y);

    SdlMenuHost& host_;
    std::unique_ptr<MenuText> text_;
    std::vector<MenuEntry> bar_;
    int barWindow_ = -2;  // a window, kMenuBand, or none
    bool bandShown_ = false;
    // What is open now, drawn by DrawOverlays.
    int openWindow_ = -2;
    MenuTracker* tracker_ = nullptr;
    InputDialogView* dialog_ = nullptr;
};

}  // namespace kavrin::platform
