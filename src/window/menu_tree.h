// The menu tree: items and folders under the root "M0", the menu sets built from them, the pending pop-up
// menu and the notification-area icon.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/cross_thread.h"
#include "platform/platform.h"
#include "script/node.h"

namespace kavrin {

struct Engine;

// Payload of a menu node. A new node starts zero-filled like every record: hidden, disabled, unchecked.
struct MenuItem : NodePayload {
    std::string text;  // empty: a separator
    uint8_t visible = 0;
    uint16_t enabled = 0;
    uint8_t checked = 0;
    int64_t commandId = 0;  // the low 32 bits identify the item on screen
};

inline constexpr int kMenuSetHandles = 128;
// A set holds at most this many filled menus (the top menu and every submenu).
inline constexpr int kMenuSetLimit = 127;
inline constexpr size_t kMenuTextLimit = 260;

enum MenuSet : int { kMenuSetBar = 0, kMenuSetPopup = 1, kMenuSetTray = 2 };
enum PopupKind : uint8_t { kPopupNone = 0, kPopupMenu = 1, kPopupTray = 2 };

struct MenuState {
    // Base of relative menu paths (system variable 67).
    std::string menuPath = "M0";
    // The top menus of the three sets; set 0 lives on screen once built.
    std::array<std::vector<platform::MenuEntry>, 3> sets;
    std::array<bool, 3> setBuilt{};
    // Where set 0 is shown: a window, platform::kMenuBand, or -2 for nowhere.
    int barWindow = -2;
    // The pop-up request served at the end of the frame tick, at a desktop position.
    uint8_t popupKind = kPopupNone;
    int popupX = 0;
    int popupY = 0;
    // Full screen: the band over the top of the screen is shown.
    bool bandShown = false;
    // The notification-area icon. The main thread reads whether it is shown and asks for its menu when it is
    // right-clicked; the frame tick serves that request with the others.
    CrossThread<bool> trayShown{false};
    CrossThread<bool> trayMenuAsked{false};
    std::string trayTip;  // at most 63 bytes
};

// Creates "M0" below the menu root.
void CreateMenuRoot(Engine& engine);

// Resolves a script's menu path against the menu path; -1 after a reported error (a space in a name).
struct ResolvedMenuPath {
    std::string path;
    bool isFolder = false;
};
int ResolveMenuPath(Engine& engine, std::string_view name, ResolvedMenuPath& out);
MenuItem* MenuItemOf(EngineNode* node);

// Fills `menu` from the visible children of `folder`, numbering every filled menu of the set in creation
// order from `number` on; -1 when a menu numbered kMenuSetLimit or higher would have to be filled.
int FillMenu(Engine& engine, EngineNode* folder, std::vector<platform::MenuEntry>& menu, int& number);
// Builds a pop-up set (1 or 2): a top menu with the single item "MENUSET" whose submenu is `folder`.
int BuildPopupSet(Engine& engine, int set, EngineNode* folder);

// After the frame's pacing, in full screen: the menu band appears while the cursor is within its height at the
// top of the screen and goes (the screen redrawn) once it leaves; outside full screen it is never shown.
void MenuBarCheck(Engine& engine);
// The frame tick's last step: shows a pending pop-up menu and posts the chosen item (0 when dismissed).
void ServePopupRequest(Engine& engine);
// A menu command from the desktop: the item's identifier, whose low 16 bits scripts read as the last command.
void NoteMenuCommand(Engine& engine, int64_t id);
// What the notification-area icon was told by the player (main thread).
void HandleTrayAction(Engine& engine, int action);

}  // namespace kavrin
