#include "window/window_record.h"

#include "core/engine.h"
#include "formats/dbcs.h"
#include "system/modal_box.h"
#include "window/drag_map.h"
#include "window/menu_tree.h"

namespace kavrin {

bool CreateEngineWindow(Engine& engine, int index) {
    WindowRecord& w = engine.windows[index];
    platform::WindowSpec request;
    request.width = w.width;
    request.height = w.height;
    request.titleUtf8 = platform::ToUtf8(w.title, engine.options.codePage);
    // A window as large as the screen is a bare pop-up; an unframed main window too, kept off the taskbar.
    request.framed = !engine.run.fillsScreen && (index != 0 || engine.config.framed);
    request.resizable = request.framed && index == 0 && engine.config.resizable;
    request.toolWindow = index == 0 && !engine.config.framed;
    request.topmost = engine.config.framed && engine.paths.screenSaverMode;
    // The main window and any unframed one start centred; framed sub windows at the desktop's corner.
    request.centred = index == 0 || !engine.config.framed;
    if (!engine.platform->OpenWindow(index, request)) return false;
    w.created = true;
    w.updateLeft = 0;
    w.updateTop = 0;
    w.updateRight = w.width;
    w.updateBottom = w.height;
    return true;
}

void CloseEngineWindow(Engine& engine, int index) {
    WindowRecord& w = engine.windows[index];
    if (!w.created) return;
    w.created = false;
    w.active = 0;
    engine.platform->CloseWindow(index);
    if (w.closeMode != kCloseWithoutEnding) engine.windowFlags.quitPosted = true;
}

namespace {

// The close box, by the window's close mode.
void CloseBox(Engine& engine, int index) {
    WindowRecord& w = engine.windows[index];
    switch (w.closeMode) {
    case kCloseRefused: engine.windowFlags.closeRequest = 1; break;
    case kCloseAsk: {
        int answer = 0;
        {
            ModalBoxScope modal(engine);
            answer = engine.platform->ShowMessageBox(index, "終了します。よろしいですか？",
                                                     platform::ToUtf8(w.title, engine.options.codePage),
                                                     platform::MessageBoxButtons::YesNo,
                                                     platform::MessageBoxIcon::Information);
        }
        if (answer == platform::kResultYes) {
            engine.run.quitRequested = true;
            CloseEngineWindow(engine, index);
        }
        break;
    }
    case kCloseAllowed:
        engine.run.quitRequested = true;
        CloseEngineWindow(engine, index);
        break;
    default: CloseEngineWindow(engine, index); break;
    }
}

}  // namespace

void StoreDroppedFiles(Engine& engine, const std::vector<std::string>& namesUtf8) {
    std::vector<std::string> names;
    const size_t count = std::min(namesUtf8.size(), kDroppedFileLimit);
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string name = platform::FromUtf8(namesUtf8[i], engine.options.codePage);
        name.resize(dbcs::CutLength(name, kDroppedNameLimit));
        names.push_back(std::move(name));
    }
    std::lock_guard<std::mutex> lock(engine.desktop.droppedMutex);
    engine.desktop.droppedFiles = std::move(names);
    engine.desktop.droppedCount = static_cast<int32_t>(count);
}

void DrainWindowEvents(Engine& engine) {
    if (engine.instanceChannel.PollRaiseRequest() && engine.windows[0].created) engine.platform->RaiseWindow(0);
    platform::Event e;
    while (engine.platform->PollEvent(e)) {
        int index = e.window >= 0 && e.window < 4 ? e.window : 0;
        WindowRecord& w = engine.windows[index];
        switch (e.type) {
        case platform::EventType::Activate:
            w.active = e.value ? 1 : 0;
            if (e.value && engine.config.joystickPresent) AcquireJoysticks(engine);
            break;
        case platform::EventType::Close:
            if (w.created) {
                CloseBox(engine, index);
            } else if (index == 0 && engine.run.quitRequested) {
                // The end request's close for a main window that is already gone: the run ends all the same.
                engine.windowFlags.quitPosted = true;
            }
            break;
        case platform::EventType::Quit:
            // The session asks us to end (a signal, the desktop logging out): as a close with closing allowed.
            engine.run.quitRequested = true;
            CloseEngineWindow(engine, 0);
            engine.windowFlags.quitPosted = true;
            break;
        case platform::EventType::KeyDown:
            // F10 and Alt belong to the system menu, which they never open here.
            if (e.value != 121 && e.value != 18) engine.windowFlags.lastVirtualKey = e.value;
            break;
        case platform::EventType::KeyUp: break;
        case platform::EventType::MouseMove:
            // Only the flag: the position is the input poll's, which keeps it while no window is active.
            engine.windowFlags.mouseMoved = 128;
            break;
        case platform::EventType::ButtonDown:
            // A video window takes the clicks on it; the main window hears only its moves and wheel.
            if (index == 0 && VideoWindowAt(engine, e.x, e.y)) break;
            engine.windowFlags.mouseButton = e.value;
            if (e.value == 1) NoteDragMapClick(engine, index, e.x, e.y);
            break;
        case platform::EventType::ButtonUp: break;
        case platform::EventType::Wheel: engine.windowFlags.wheelDelta = e.value; break;
        case platform::EventType::MenuCommand: NoteMenuCommand(engine, static_cast<uint32_t>(e.value)); break;
        case platform::EventType::TrayIcon: HandleTrayAction(engine, e.value); break;
        case platform::EventType::RaiseRequest:
            if (engine.windows[0].created) engine.platform->RaiseWindow(0);
            break;
        case platform::EventType::Maximise: engine.windowFlags.maximiseRequest = index + 1; break;
        case platform::EventType::DropFiles: StoreDroppedFiles(engine, engine.platform->TakeDroppedFiles()); break;
        }
    }
}

}  // namespace kavrin
