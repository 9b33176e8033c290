#include "graphics/presentation.h"

#include <vector>

#include "core/engine.h"

namespace kavrin {

// First cut until layers arrive: the windows show black, frames follow the frame rate.

void CreateScreenLayer(Engine&) {}

bool PaceFrame(Engine& engine) {
    const uint32_t period = engine.framesPerSecond > 0 ? 1000u / static_cast<uint32_t>(engine.framesPerSecond) : 16u;
    uint32_t now = engine.platform->Milliseconds();
    if (engine.nextFrameDue == 0) engine.nextFrameDue = now;
    int32_t wait = static_cast<int32_t>(engine.nextFrameDue + period - now);
    if (wait > 0) engine.platform->Sleep(static_cast<uint32_t>(wait));
    engine.nextFrameDue += period;
    return false;
}

int PresentWindow(Engine& engine, int index) {
    const WindowRecord& w = engine.windows[index];
    if (!w.created || w.width <= 0 || w.height <= 0) return 0;
    std::vector<uint32_t> black(static_cast<size_t>(w.width) * static_cast<size_t>(w.height), 0xFF000000u);
    engine.platform->Present(index, black.data(), w.width, w.height, platform::Rect{0, 0, w.width, w.height});
    return 0;
}

void CountPresentedFrame(Engine&) {}
void ResetDirtyLists(Engine&) {}

}  // namespace kavrin
