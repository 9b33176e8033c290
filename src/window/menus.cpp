/*
 * Turns the menu tree into platform menu entries and controls when they appear. Three sets in
 * MenuState (bar, pop-up, tray) are filled recursively from folders; the bar goes to a window or,
 * in full screen, to a band that MenuBarCheck shows while the cursor is near the top of the
 * screen. Pop-up and tray menus are only requested by commands or by the main thread's tray flag.
 * ServePopupRequest then tracks the menu and posts the chosen identifier back as a menu command
 * event.
 */
#include "window/menus.h"

#include "core/engine.h"
#include "core/error.h"
#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/layer_path.h"
#include "script/command_handlers.h"
#include "window/menu_tree.h"

namespace kavrin {

namespace {

std::string ThisCommand(const Engine& engine) {
    const std::string* name = CommandName(engine, engine.currentOpcode);
    return name ? *name : std::string();
}

// Only the low 32 bits of the command id reach the entry.
platform::MenuEntry EntryOf(Engine& engine, const MenuItem& item) {
    platform::MenuEntry entry;
    entry.id = static_cast<uint32_t>(item.commandId);
    if (item.text.empty()) {
        // A separator is never chosen.
        entry.grayed = true;
        return entry;
    }
    // Text is converted from the configured code page. An enabled value of 0 grays the entry, and
    // only a checked value of exactly 1 shows a check mark.
    entry.textUtf8 = platform::ToUtf8(item.text, engine.options.codePage);
    entry.grayed = item.enabled == 0;
    entry.checked = item.checked == 1;
    return entry;
}

}  // namespace

// A second call finds M0 and returns. M0 is a folder (kind 1) at order 1 with its own MenuItem
// payload.
void CreateMenuRoot(Engine& engine) {
    if (FindGroupChild(&engine.menuRoot, "M0")) return;
    auto* top = new EngineNode;
    top->kind = 1;
    top->SetName("M0");
    top->payload = std::make_unique<MenuItem>();
    InsertChild(&engine.menuRoot, top, 1);
}

int ResolveMenuPath(Engine& engine, std::string_view name, ResolvedMenuPath& out) {
    ResolvedLayerPath resolved;
    if (ResolveLayerPath(engine, name, engine.menus.menuPath, resolved) != 0) return -1;
    out.path = std::move(resolved.path);
    // A leading slash is dropped, so "/M0/a" and "M0/a" find the same node in the tree lookups.
    if (!out.path.empty() && out.path[0] == '/') out.path.erase(0, 1);
    out.isFolder = resolved.isFolder;
    return 0;
}

MenuItem* MenuItemOf(EngineNode* node) { return node ? dynamic_cast<MenuItem*>(node->payload.get()) : nullptr; }

int FillMenu(Engine& engine, EngineNode* folder, std::vector<platform::MenuEntry>& menu, int& number) {
    // number counts the submenus filled so far and each submenu raises it before its own call. The
    // call for a submenu numbered 127 fails, which aborts the whole fill.
    if (number >= kMenuSetLimit) return -1;
    for (int32_t i = 1; i <= folder->childCount; ++i) {
        EngineNode* child = ChildAt(folder, i);
        const MenuItem* item = MenuItemOf(child);
        // A hidden node, or one without a payload, is skipped together with everything below it.
        if (!item || !item->visible) continue;
        menu.push_back(EntryOf(engine, *item));
        // Only a folder with children gets a submenu; an empty folder shows as a plain entry.
        if (child->kind == 1 && child->childCount > 0) {
            // The reference stays valid, because the recursion appends to entry.submenu and never
            // to menu.
            platform::MenuEntry& entry = menu.back();
            entry.hasSubmenu = true;
            ++number;
            if (FillMenu(engine, child, entry.submenu, number) != 0) return -1;
        }
    }
    return 0;
}

int BuildPopupSet(Engine& engine, int set, EngineNode* folder) {
    auto& top = engine.menus.sets[set];
    // The set is cleared and marked unbuilt first, so a failed fill leaves nothing for
    // ServePopupRequest to show.
    top.clear();
    engine.menus.setBuilt[set] = false;
    platform::MenuEntry holder;
    holder.textUtf8 = "MENUSET";
    holder.id = 1;
    holder.hasSubmenu = true;
    int number = 1;  // the top menu is 0
    if (FillMenu(engine, folder, holder.submenu, number) != 0) return -1;
    top.push_back(std::move(holder));
    engine.menus.setBuilt[set] = true;
    return 0;
}

int BuildMenuBar(Engine& engine, int window) {
    MenuState& menus = engine.menus;
    const std::string& name = engine.windows[window].menuName;
    // In full screen the bar is placed on the band rather than on the window.
    const int target = engine.run.fullScreen ? platform::kMenuBand : window;
    auto detach = [&] {
        menus.sets[kMenuSetBar].clear();
        menus.setBuilt[kMenuSetBar] = false;
        if (menus.barWindow != -2) engine.platform->SetMenuBar(target, {});
        menus.barWindow = -2;
        menus.bandShown = false;
    };
    // An empty menu name removes any bar without an error.
    if (name.empty()) {
        detach();
        return 0;
    }
    ResolvedMenuPath resolved;
    if (ResolveMenuPath(engine, name, resolved) != 0) return -1;
    EngineNode* folder = FindChildQuietly(&engine.menuRoot, resolved.path, 1);
    if (!folder) {
        ReportErrorAt(engine, 101250, ErrorLevel::Command, {ThisCommand(engine), name});
        return -1;
    }
    // One set for every window: the bar of another window goes with it.
    detach();
    std::vector<platform::MenuEntry> bar;
    int number = 0;
    if (FillMenu(engine, folder, bar, number) != 0) return -1;
    menus.sets[kMenuSetBar] = bar;
    menus.setBuilt[kMenuSetBar] = true;
    menus.barWindow = target;
    engine.platform->SetMenuBar(target, bar);
    return 0;
}

namespace {

void SetBandShown(Engine& engine, bool show) {
    engine.menus.bandShown = show;
    engine.platform->ShowMenuBand(show);
}

// The band covered the top of the picture: the whole screen is presented again.
void PresentWholeScreen(Engine& engine) {
    // The whole screen layer becomes the single dirty rectangle, from 0,0 to width-1,height-1, so
    // the next compose redraws what the band covered.
    Layer* screen = LayerOf(engine.windows[0].rootLayer);
    if (!screen) return;
    screen->needsCompose = 1;
    screen->presentWhole = 1;
    screen->dirtyUsed.fill(0);
    screen->dirtyRects[0] = LayerRect{0, 0, screen->width - 1, screen->height - 1};
    screen->dirtyUsed[0] = 1;
    screen->dirtyCount = 1;
}

}  // namespace

void MenuBarCheck(Engine& engine) {
    MenuState& menus = engine.menus;
    if (!engine.run.fullScreen) {
        if (menus.bandShown) SetBandShown(engine, false);
        return;
    }
    WindowRecord& main = engine.windows[0];
    // The band appears only when a built bar is placed on it. After showing it, the mouse position
    // is read again from the platform.
    if (main.mouseY < platform::kMenuBarHeight) {
        if (menus.bandShown || menus.barWindow != platform::kMenuBand || !menus.setBuilt[kMenuSetBar]) return;
        SetBandShown(engine, true);
        int x = 0, y = 0;
        if (engine.platform->MousePosition(0, x, y)) {
            main.mouseX = x;
            main.mouseY = y;
        }
    } else if (menus.bandShown) {
        // Leaving the strip hides the band and redraws the screen under it.
        SetBandShown(engine, false);
        PresentWholeScreen(engine);
    }
}

void ServePopupRequest(Engine& engine) {
    MenuState& menus = engine.menus;
    // Exchange takes the main thread's request and clears it in one step. It turns any pending
    // POPUPMENU request into a tray pop-up at the current cursor.
    if (menus.trayMenuAsked.Exchange(false)) {
        if (engine.windows[0].rootLayer) MarkWholeDirty(engine.windows[0].rootLayer);
        engine.platform->MouseScreenPosition(menus.popupX, menus.popupY);
        menus.popupKind = kPopupTray;
    }
    if (menus.popupKind == kPopupNone) return;
    const int set = menus.popupKind == kPopupMenu ? kMenuSetPopup : kMenuSetTray;
    // The request is cleared before tracking, so each request is served once.
    menus.popupKind = kPopupNone;
    uint32_t chosen = 0;
    const auto& top = menus.sets[set];
    // A set that was never built has no menu to show: the answer is that of a dismissed menu.
    if (menus.setBuilt[set] && !top.empty() && top.front().hasSubmenu)
        chosen = engine.platform->TrackPopupMenu(top.front().submenu, menus.popupX, menus.popupY);
    engine.platform->PostEvent({platform::EventType::MenuCommand, 0, static_cast<int>(chosen), 0, 0});
}

// Only the low 16 bits are kept: 0x12345 is read as 0x2345.
void NoteMenuCommand(Engine& engine, int64_t id) { engine.windowFlags.lastMenuCommand = id & 0xFFFF; }

void HandleTrayAction(Engine& engine, int action) {
    // The action is ignored while the icon is hidden or the main window is not created. Any action
    // raises the window, and only a right-button release asks for the menu.
    if (!engine.menus.trayShown || !engine.windows[0].created) return;
    engine.platform->RaiseWindow(0);
    if (action == platform::kTrayRightUp) engine.menus.trayMenuAsked = true;
}

}  // namespace kavrin
