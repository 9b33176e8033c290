/*
 * Script commands that edit and show the menu tree. Each handler fetches its arguments, resolves
 * the script's path against the menu path base, and looks the node up under the engine's menu
 * root, asking for a folder or an item according to the path's form. Edits change the tree at
 * once. Showing only builds a pop-up set and leaves a request, which the frame tick serves later.
 * A missing node is not an error, except in MENU when it lacks what a new node needs.
 */
#include "window/menu_commands.h"

#include <optional>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "graphics/layer_operators.h"
#include "script/arguments.h"
#include "script/command_handlers.h"
#include "script/variables.h"
#include "window/menu_tree.h"

namespace kavrin {

namespace {

// Argument ids of MENU.
enum : int { kPath = 0, kText = 1, kOrder = 2, kShow = 3, kEnable = 4, kCheck = 5, kId = 6 };

// CutText keeps the prefix that dbcs::CutLength allows within this many bytes, as for menu texts.
inline constexpr size_t kTrayTipLimit = 63;

std::string ThisCommand(const Engine& engine) {
    const std::string* name = CommandName(engine, engine.currentOpcode);
    return name ? *name : std::string();
}

std::string CutText(std::string_view text, size_t limit) {
    return std::string(text.substr(0, dbcs::CutLength(text, limit)));
}

// MENUINFO uses this when it finds no item: a string element becomes empty and a numeric one 0. A
// missing variable or an element out of range is left untouched.
void ClearElement(Engine& engine, const VariableReference& out) {
    const Variable* v = FindVariable(engine, out.number);
    if (!v || ElementOutOfRange(engine, out.number, out.offset)) return;
    if (v->type == kTypeString) SetString(engine, out.number, out.offset, "");
    else if (v->type == kTypeInteger || v->type == kTypeReal) SetInteger(engine, out.number, out.offset, 0);
}

// Only the arguments given change the item and the rest keep their values, so a later MENU can
// change one flag alone. Values are narrowed to each field's width.
void ApplyFlags(Engine& engine, MenuItem& item) {
    if (ArgGiven(engine, kShow)) item.visible = static_cast<uint8_t>(ArgInteger(engine, kShow));
    if (ArgGiven(engine, kEnable)) item.enabled = static_cast<uint16_t>(ArgInteger(engine, kEnable));
    if (ArgGiven(engine, kCheck)) item.checked = static_cast<uint8_t>(ArgInteger(engine, kCheck));
    if (ArgGiven(engine, kId)) item.commandId = ArgInteger(engine, kId);
}

// The folder a pop-up set is built from; null when there is none (or the path is bad, reported).
EngineNode* FindMenuFolder(Engine& engine, std::string_view name, bool& failed) {
    // A path that fails to resolve sets failed and gives null. A folder that is simply not there
    // gives null with failed false.
    ResolvedMenuPath resolved;
    failed = ResolveMenuPath(engine, name, resolved) != 0;
    return failed ? nullptr : FindChildQuietly(&engine.menuRoot, resolved.path, 1);
}

}  // namespace

int HandleMenu(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    ResolvedMenuPath target;
    if (ResolveMenuPath(engine, ArgText(engine, kPath), target) != 0) return -1;
    const int kind = target.isFolder ? 1 : 0;
    EngineNode* node = FindChildQuietly(&engine.menuRoot, target.path, kind);
    // The order operator works on the node's current key, or on 1 when the node does not exist
    // yet.
    std::optional<int64_t> key;
    if (ArgGiven(engine, kOrder))
        key = OrderOperator(node ? node->orderKey : 1, ArgOperator(engine, kOrder), ArgInteger(engine, kOrder));

    if (node) {
        // Moving happens only when the key really changes: the node is unlinked and inserted again
        // under the same parent at the new key.
        if (key && *key != node->orderKey) {
            EngineNode* parent = node->parent;
            UnlinkNode(node);
            InsertChild(parent, node, *key);
        }
    } else {
        // A new node needs both a text and an order. Without either, the command fails with a
        // reported error.
        if (!ArgGiven(engine, kText)) {
            ReportErrorAt(engine, 100260, ErrorLevel::Command, {ThisCommand(engine), target.path});
            return -1;
        }
        if (!key) {
            ReportErrorAt(engine, 100240, ErrorLevel::Command);
            return -1;
        }
        EngineNode* parent = ResolveGroupPath(engine, target.path, &engine.menuRoot);
        if (!parent) return -1;
        // The fresh MenuItem starts hidden, disabled and unchecked until the flags below set it.
        node = new EngineNode;
        node->kind = static_cast<uint8_t>(kind);
        node->SetName(LeafName(target.path));
        node->payload = std::make_unique<MenuItem>();
        InsertChild(parent, node, *key);
    }
    MenuItem* item = MenuItemOf(node);
    // A node without a MenuItem payload keeps any reordering but gets no text or flags.
    if (!item) return 0;
    if (ArgGiven(engine, kText)) item->text = CutText(ArgText(engine, kText), kMenuTextLimit);
    ApplyFlags(engine, *item);
    return 0;
}

int HandlePopupMenu(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    // Only a second argument of exactly 1 shows the menu. Any other value, or none, does nothing.
    if (!ArgGiven(engine, 1) || ArgInteger(engine, 1) != 1) return 0;
    bool failed = false;
    EngineNode* folder = FindMenuFolder(engine, ArgText(engine, 0), failed);
    if (failed) return -1;
    if (!folder) return 0;
    // A menu too big for its set is not shown at all.
    if (BuildPopupSet(engine, kMenuSetPopup, folder) != 0) return 0;
    // This only records a request at the current cursor position. ServePopupRequest shows the menu
    // later.
    engine.platform->MouseScreenPosition(engine.menus.popupX, engine.menus.popupY);
    engine.menus.popupKind = kPopupMenu;
    return 0;
}

int HandleMenuDelete(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    ResolvedMenuPath target;
    if (ResolveMenuPath(engine, ArgText(engine, 0), target) != 0) return -1;
    EngineNode* node = FindChildQuietly(&engine.menuRoot, target.path, target.isFolder ? 1 : 0);
    if (!node) return 0;
    UnlinkNode(node);
    DestroyTree(node);
    return 0;
}

int HandleMenuInfo(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const VariableReference out = ArgReference(engine, 0);
    ResolvedMenuPath target;
    if (ResolveMenuPath(engine, ArgText(engine, 1), target) != 0) return -1;
    EngineNode* node = FindChildQuietly(&engine.menuRoot, target.path, target.isFolder ? 1 : 0);
    const MenuItem* item = MenuItemOf(node);
    if (!item) {
        ClearElement(engine, out);
        return 0;
    }
    // The first given id in this order picks the single fact that is stored. Id 2, the default
    // case, is the text. Id 3 is 1 because a node was found.
    for (int id : {3, 5, 6, 4, 7, 8, 2}) {
        if (!ArgGiven(engine, id)) continue;
        int64_t value = 0;
        switch (id) {
        case 3: value = 1; break;
        case 5: value = item->visible; break;
        case 6: value = item->enabled; break;
        case 4: value = node->orderKey; break;
        case 7: value = item->checked; break;
        case 8: value = item->commandId; break;
        default: return StoreCommandText(engine, out, item->text);
        }
        return StoreCommandNumber(engine, out, value);
    }
    return 0;
}

int HandleTrayIcon(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    MenuState& menus = engine.menus;
    if (ArgGiven(engine, 1)) menus.trayTip = CutText(ArgText(engine, 1), kTrayTipLimit);
    if (ArgGiven(engine, 0)) {
        // Any value but 1 hides the icon. The platform is told only when the shown state changes.
        const bool show = ArgInteger(engine, 0) == 1;
        if (show != static_cast<bool>(menus.trayShown)) {
            menus.trayShown = show;
            // Where the desktop has no notification area the icon is only kept as state.
            engine.platform->SetTrayIcon(show, platform::ToUtf8(menus.trayTip, engine.options.codePage));
        }
    }
    if (ArgGiven(engine, 2)) {
        bool failed = false;
        EngineNode* folder = FindMenuFolder(engine, ArgText(engine, 2), failed);
        if (failed) return -1;
        // A folder too big for the set makes BuildPopupSet fail without a report, and the tray set
        // is left cleared and unbuilt.
        if (folder) BuildPopupSet(engine, kMenuSetTray, folder);
    }
    return 0;
}

}  // namespace kavrin
