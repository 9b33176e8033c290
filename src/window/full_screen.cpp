#include "window/full_screen.h"

#include "core/engine.h"
#include "window/menus.h"

namespace kavrin {

int SetFullScreen(Engine& engine, bool on) {
    if (engine.run.fullScreen == on) return 0;
    const WindowRecord& main = engine.windows[0];
    switch (engine.platform->SetFullScreen(0, on)) {
    case platform::FullScreenResult::Switched: break;
    case platform::FullScreenResult::NoDisplayMode:
        engine.run.fullScreen = false;
        ReportError(engine, 105200, ErrorLevel::GoesOn, {main.width, main.height});
        return 0;
    case platform::FullScreenResult::Failed:
        // Whatever the desktop shows now, the engine goes on as a window.
        if (on) engine.platform->SetFullScreen(0, false);
        engine.run.fullScreen = false;
        ReportError(engine, 105210, ErrorLevel::GoesOn);
        return on ? 0 : 1;
    }
    engine.run.fullScreen = on;
    // The menu bar moves between the window's top and the full screen's band.
    BuildMenuBar(engine, 0);
    return 1;
}

}  // namespace kavrin
