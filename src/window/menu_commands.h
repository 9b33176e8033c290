// The menu commands: MENU, POPUPMENU, MENUDELETE, MENUINFO, and TRAYICON with its menu.
#pragma once

namespace kavrin {

struct Engine;

// Command 43: creates or changes an item or folder of the menu tree.
int HandleMenu(Engine& engine);
// Command 44: builds the pop-up menu from a folder and asks for it at the cursor.
int HandlePopupMenu(Engine& engine);
// Command 45: deletes an item, or a folder with everything in it.
int HandleMenuDelete(Engine& engine);
// Command 46: one fact about a menu node into a variable.
int HandleMenuInfo(Engine& engine);
// Command 75: the notification-area icon, its tip and its menu.
int HandleTrayIcon(Engine& engine);

}  // namespace kavrin
