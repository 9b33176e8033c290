/*
 * Carries out the script's cursor and window commands against the engine's window records and the
 * platform. Each handler fetches its arguments, acts only on those given, and returns 0, or -1
 * when a step fails. HandleWindow applies its arguments in a fixed order, creating a missing
 * window before the title, position and the rest, so a step that fails leaves the earlier steps
 * done. HandleWindowInfo reads one fact back into a variable. The helpers in the anonymous
 * namespace name the command and its arguments in error reports and find layers by path.
 */
#include "window/window_commands.h"

#include <optional>

#include "core/engine.h"
#include "graphics/compose.h"
#include "graphics/layer.h"
#include "graphics/layer_path.h"
#include "input/input.h"
#include "script/arguments.h"
#include "script/command_handlers.h"
#include "script/variables.h"
#include "window/full_screen.h"
#include "window/menus.h"
#include "window/window_region.h"

namespace kavrin {

namespace {

// Yields an empty view when the current opcode has no name, so error reports still get a text
// argument.
std::string_view CommandNameText(const Engine& engine) {
    const std::string* name = CommandName(engine, engine.currentOpcode);
    return name ? std::string_view(*name) : std::string_view();
}

// The name of argument `id` of the current command, from the command table. It is empty when the
// opcode or the id falls outside that table; a negative id becomes a huge size_t and so falls
// outside it too.
std::string_view ArgumentName(const Engine& engine, int id) {
    const auto& commands = engine.scripts.commandTable.commands;
    if (engine.currentOpcode >= commands.size()) return {};
    const auto& arguments = commands[engine.currentOpcode].arguments;
    return static_cast<size_t>(id) < arguments.size() ? std::string_view(arguments[id].name) : std::string_view();
}

// Narrows the 64-bit argument to 32 bits, so values outside the int32_t range do not survive.
int32_t Arg32(const Engine& engine, int id) { return static_cast<int32_t>(ArgInteger(engine, id)); }

// A layer named by argument `id` (folder or image by `kind`: 1 folder, 0 image); 101250 when missing.
EngineNode* NamedLayer(Engine& engine, int id, int kind) {
    const std::string name(ArgText(engine, id));
    ResolvedLayerPath resolved;
    if (ResolveLayerPath(engine, name, CurrentLayerPath(engine), resolved) != 0) return nullptr;
    // An image (kind 0) whose path resolves to a folder is refused like a missing one. A path that
    // fails to resolve has already returned above, without the 101250 report made here.
    EngineNode* node = (kind == 0 && resolved.isFolder) ? nullptr : FindLayerQuietly(engine, resolved.path, kind);
    if (!node) ReportErrorAt(engine, 101250, ErrorLevel::Command, {name});
    return node;
}

// Used when there is nothing to read: a string element becomes empty and a number becomes 0. Other
// types and out-of-range elements are left as they are.
void ClearElement(Engine& engine, const VariableReference& out) {
    const Variable* v = FindVariable(engine, out.number);
    if (!v || ElementOutOfRange(engine, out.number, out.offset)) return;
    if (v->type == kTypeString) {
        SetString(engine, out.number, out.offset, "");
    } else if (v->type == kTypeInteger || v->type == kTypeReal) {
        SetInteger(engine, out.number, out.offset, 0);
    }
}

bool ValidWindow(int64_t n) { return n >= 0 && n < platform::kMaxWindows; }

// Only a title (argument 1) lets a window be created; without one, 101320 is reported. The
// position starts at 0,0 and the size defaults to 128 by 128.
int CreateSubWindow(Engine& engine, int n) {
    WindowRecord& w = engine.windows[n];
    if (!ArgGiven(engine, 1)) {
        ReportErrorAt(engine, 101320, ErrorLevel::Command, {CommandNameText(engine)});
        return -1;
    }
    w.number = n;
    w.x = 0;
    w.y = 0;
    // The size given, also while full screen, where step 1 leaves the record alone.
    w.width = ArgGiven(engine, 5) ? Arg32(engine, 5) : 128;
    w.height = ArgGiven(engine, 6) ? Arg32(engine, 6) : 128;
    w.title = std::string(ArgText(engine, 1));
    // The record is filled before this call because CreateEngineWindow builds its request from the
    // record's size and title.
    if (!CreateEngineWindow(engine, n)) return -1;
    engine.platform->ShowWindow(n, true);
    w.closeMode = kCloseAsk;
    w.showCursorOnMove = w.showCursorOnButton = w.showCursorOnWheel = 1;
    w.shown = 1;
    w.maximiseBox = 0;
    // A window opened again shows its root afresh.
    engine.graphics.presented[n] = false;
    engine.graphics.placements[n] = RootPlacement{};
    return 0;
}

}  // namespace

int HandleCursor(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    CursorState& cursor = engine.input.cursor;
    WindowRecord& main = engine.windows[0];
    if (ArgGiven(engine, 0)) {
        // 0 hides the cursor and turns auto-hide off. 1 turns auto-hide on and shows the cursor
        // only if it is hidden and no hide is armed. 2 shows it and arms a hide timed from the
        // frame's start. Other values change nothing.
        switch (ArgInteger(engine, 0)) {
        case 0:
            RequestCursorHide(engine);
            cursor.autoHide = false;
            break;
        case 1:
            if (!cursor.visible && !main.hideArmed) RequestCursorShow(engine);
            cursor.autoHide = true;
            break;
        case 2:
            RequestCursorShow(engine);
            cursor.autoHide = true;
            main.hideArmed = 1;
            main.armTime = engine.graphics.pacer.frameStartTime;
            break;
        default: break;
        }
    }
    if (ArgGiven(engine, 1)) cursor.idleDelay = static_cast<uint32_t>(ArgInteger(engine, 1));
    if (ArgGiven(engine, 2)) main.showCursorOnMove = static_cast<uint8_t>(ArgInteger(engine, 2));
    if (ArgGiven(engine, 3)) main.showCursorOnButton = static_cast<uint8_t>(ArgInteger(engine, 3));
    if (ArgGiven(engine, 4)) main.showCursorOnWheel = static_cast<uint8_t>(ArgInteger(engine, 4));
    if (ArgGiven(engine, 5) || ArgGiven(engine, 6)) {
        // x and y start from the record's mouse position and are then handed to MousePosition, so
        // giving one coordinate keeps the other.
        int x = main.mouseX, y = main.mouseY;
        engine.platform->MousePosition(0, x, y);
        if (ArgGiven(engine, 5)) x = Arg32(engine, 5);
        if (ArgGiven(engine, 6)) y = Arg32(engine, 6);
        engine.platform->WarpMouse(0, x, y);
    }
    if (ArgGiven(engine, 7)) {
        const int64_t shape = ArgInteger(engine, 7);
        // Shapes 1 to 13 map straight onto CursorShape; anything else, for example 0 or 14, gives
        // the arrow.
        engine.platform->SetCursorShape(shape >= 1 && shape <= 13 ? static_cast<platform::CursorShape>(shape)
                                                                   : platform::CursorShape::Arrow);
    }
    return 0;
}

int HandleWindow(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const int64_t number = ArgInteger(engine, 0);
    // A number outside 0 to kMaxWindows-1 is ignored and the command still succeeds.
    if (!ValidWindow(number)) return 0;
    const int n = static_cast<int>(number);
    WindowRecord& w = engine.windows[n];
    platform::Platform& desktop = *engine.platform;

    // 1. Client size.
    if ((ArgGiven(engine, 5) || ArgGiven(engine, 6)) && !engine.run.fullScreen) {
        const int32_t width = ArgGiven(engine, 5) ? Arg32(engine, 5) : w.width;
        const int32_t height = ArgGiven(engine, 6) ? Arg32(engine, 6) : w.height;
        const bool changed = width != w.width || height != w.height;
        w.width = width;
        w.height = height;
        // Only an existing window whose size changed is resized, with its whole client area marked
        // for update. A window not yet created takes the size when step 2 creates it.
        if (w.created && changed) {
            desktop.SetWindowSize(n, width, height);
            w.updateLeft = 0;
            w.updateTop = 0;
            w.updateRight = width;
            w.updateBottom = height;
        }
    }
    // 2. A window that does not exist yet.
    if (!w.created && CreateSubWindow(engine, n) != 0) return -1;
    // 3. Title.
    if (ArgGiven(engine, 1)) {
        w.title = std::string(ArgText(engine, 1));
        desktop.SetWindowTitle(n, platform::ToUtf8(w.title, engine.options.codePage));
    }
    // 4. Position.
    if (ArgGiven(engine, 2) || ArgGiven(engine, 3)) {
        if (ArgGiven(engine, 2)) w.x = Arg32(engine, 2);
        if (ArgGiven(engine, 3)) w.y = Arg32(engine, 3);
        desktop.SetWindowPosition(n, w.x, w.y);
    }
    // 5. Z order.
    if (ArgGiven(engine, 4)) {
        const int64_t order = ArgInteger(engine, 4);
        // The main window cannot be placed behind itself: order 3 on window 0 reports 101310 with
        // the argument's name and value. Otherwise 0 is top, 1 topmost, 2 bottom, 3 behind the
        // main window, and any other value not topmost.
        if (n == 0 && order == 3) {
            ReportErrorAt(engine, 101310, ErrorLevel::Command, {ArgumentName(engine, 4), order});
            return -1;
        }
        using platform::ZOrder;
        desktop.SetWindowZOrder(n, order == 1   ? ZOrder::Topmost
                                   : order == 0 ? ZOrder::Top
                                   : order == 2 ? ZOrder::Bottom
                                   : order == 3 ? ZOrder::BehindMain
                                                : ZOrder::NoTopmost);
    }
    // 6. Close mode.
    if (ArgGiven(engine, 11)) {
        const int64_t mode = ArgInteger(engine, 11);
        // Only the main window's mode is checked against 0 to 2. A sub window keeps any value cut
        // to 8 bits, so 300 becomes 44.
        if (n == 0 && (mode < 0 || mode > 2)) {
            ReportErrorAt(engine, 101310, ErrorLevel::Command, {ArgumentName(engine, 11), mode});
            return -1;
        }
        w.closeMode = static_cast<uint8_t>(mode);
    }
    // 7. Root layer.
    if (ArgGiven(engine, 12)) {
        // The root must be a folder. The old root's flag is cleared before the new one is set, so
        // giving the same layer again still leaves it flagged. The whole new root is marked dirty
        // so that it redraws.
        EngineNode* root = NamedLayer(engine, 12, 1);
        if (!root) return -1;
        if (Layer* old = LayerOf(w.rootLayer)) old->isWindowRoot = 0;
        w.rootLayer = root;
        LayerOf(root)->isWindowRoot = 1;
        MarkWholeDirty(root);
    }
    // 8. Menu bar.
    if (ArgGiven(engine, 13)) {
        w.menuName = std::string(ArgText(engine, 13));
        if (BuildMenuBar(engine, n) != 0) return -1;
    }
    // 9. Region of the main window; a picture too complex for one ends the command there.
    if (ArgGiven(engine, 14)) {
        EngineNode* layer = NamedLayer(engine, 14, 0);
        if (!layer) return -1;
        if (!SetRegionFromLayer(engine, *LayerOf(layer))) return -1;
    }
    // 10. Drag map.
    if (ArgGiven(engine, 15)) {
        EngineNode* layer = NamedLayer(engine, 15, 0);
        if (!layer) return -1;
        // The drag map is kept once for the engine, not per window, and setting it also enables
        // it.
        engine.desktop.dragMap = layer;
        engine.desktop.dragMapEnabled = true;
    }
    // 11. Maximise box.
    if (ArgGiven(engine, 8) && !engine.run.fullScreen) {
        // Only 1 turns the box on; any other value turns it off. While full screen the argument is
        // skipped.
        w.maximiseBox = ArgInteger(engine, 8) == 1 ? 1 : 0;
        desktop.SetMaximiseBox(n, w.maximiseBox != 0);
    }
    // 12. Foreground.
    if (ArgGiven(engine, 7) && ArgInteger(engine, 7) == 1) desktop.RaiseWindow(n);
    // 13. Full screen, for the main window.
    if (ArgGiven(engine, 9) && n == 0 && VideoAllowsFullScreen(engine)) {
        // Silently skipped for sub windows or when the video players forbid full screen. When
        // SetFullScreen returns 1, the whole root is redrawn.
        if (SetFullScreen(engine, ArgInteger(engine, 9) != 0) == 1 && w.rootLayer) MarkWholeDirty(w.rootLayer);
    }
    // 14. Minimised or restored.
    if (ArgGiven(engine, 10)) {
        const int64_t minimise = ArgInteger(engine, 10);
        // Values other than 0 and 1 are ignored.
        if (minimise == 1 || minimise == 0) desktop.MinimiseWindow(n, minimise == 1);
    }
    return 0;
}

int HandleWindowShow(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const int64_t n = ArgInteger(engine, 0);
    // The main window cannot be hidden: 0 reports 101330. A window that is out of range or not
    // created is a no-op that succeeds.
    if (n == 0) {
        ReportErrorAt(engine, 101330, ErrorLevel::Command, {CommandNameText(engine), ArgumentName(engine, 0), n});
        return -1;
    }
    if (!ValidWindow(n)) return 0;
    WindowRecord& w = engine.windows[n];
    if (!w.created) return 0;
    engine.platform->ShowWindow(static_cast<int>(n), false);
    w.shown = 0;
    return 0;
}

int HandleWindowInfo(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const int64_t n = ArgInteger(engine, 0);
    const VariableReference out = ArgReference(engine, 1);
    // An unknown or uncreated window clears the output element instead of storing any fact.
    if (!ValidWindow(n) || !engine.windows[n].created) {
        ClearElement(engine, out);
        return 0;
    }
    const int index = static_cast<int>(n);
    WindowRecord& w = engine.windows[index];
    // Only the first selector given, in this list's order, is answered, since every case returns
    // once its value is stored. With no selector the variable stays untouched.
    for (int id : {2, 3, 4, 5, 6, 7, 9, 10, 11, 12}) {
        if (!ArgGiven(engine, id)) continue;
        int64_t value = 0;
        switch (id) {
        case 2: value = 1; break;
        case 3: value = w.shown; break;
        case 4: value = w.active; break;
        case 5: return StoreCommandText(engine, out, w.title) == 0 ? 0 : -1;
        case 6:
        case 7: {
            int x = w.x, y = w.y;
            // The record's position is refreshed from the platform when the query succeeds;
            // otherwise the stored one is reported.
            if (engine.platform->WindowPosition(index, x, y)) {
                w.x = x;
                w.y = y;
            }
            value = id == 6 ? x : y;
            break;
        }
        case 9: value = w.width; break;
        case 10: value = w.height; break;
        case 11: value = engine.run.fullScreen ? 1 : 0; break;
        // Selector 12: whether the window is minimised.
        default: value = engine.platform->WindowMinimised(index) ? 1 : 0; break;
        }
        return StoreCommandNumber(engine, out, value) == 0 ? 0 : -1;
    }
    return 0;
}

}  // namespace kavrin
