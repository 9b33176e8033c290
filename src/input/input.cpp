#include "input/input.h"

#include "core/engine.h"

namespace kavrin {

void PollInput(Engine& engine) {
    for (int i = 0; i < 4; ++i) {
        WindowRecord& w = engine.windows[i];
        if (!w.created) continue;
        int x = 0, y = 0;
        if (engine.platform->MousePosition(i, x, y)) {
            w.mouseX = x;
            w.mouseY = y;
            w.cursorOutside = (x < 0 || y < 0 || x >= w.width || y >= w.height) ? 1 : 0;
        }
    }
}

void SampleInput(Engine&) {}

}  // namespace kavrin
