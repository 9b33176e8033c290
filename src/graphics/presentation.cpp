#include "graphics/presentation.h"

#include <algorithm>

#include "core/engine.h"
#include "graphics/compose.h"
#include "graphics/layer.h"

namespace kavrin {

namespace {

int StopFlag(const Engine& engine) { return engine.run.quitRequested ? 1 : 0; }

void PaintBlack(Engine& engine, int index) {
    const WindowRecord& window = engine.windows[index];
    if (window.width <= 0 || window.height <= 0) return;
    std::vector<uint32_t>& picture = engine.graphics.staging[index];
    picture.assign(static_cast<size_t>(window.width) * static_cast<size_t>(window.height), 0xFF000000u);
    engine.platform->Present(index, picture.data(), window.width, window.height,
                             platform::Rect{0, 0, window.width, window.height});
}

// The root sits away from the window's origin: place the area into a window-sized picture first.
void PresentPlaced(Engine& engine, int index, const Layer& root, const LayerRect& area) {
    const WindowRecord& window = engine.windows[index];
    if (window.width <= 0 || window.height <= 0) return;
    std::vector<uint32_t>& picture = engine.graphics.staging[index];
    const size_t size = static_cast<size_t>(window.width) * static_cast<size_t>(window.height);
    if (picture.size() != size) picture.assign(size, 0xFF000000u);
    const int64_t left = std::max<int64_t>(area.left + root.x, 0);
    const int64_t right = std::min<int64_t>(area.right + root.x, window.width - 1);
    const int64_t top = std::max<int64_t>(area.top + root.y, 0);
    const int64_t bottom = std::min<int64_t>(area.bottom + root.y, window.height - 1);
    if (left > right || top > bottom) return;
    for (int64_t wy = top; wy <= bottom; ++wy) {
        const uint32_t* src = root.pixels.data() + (root.height - 1 - (wy - root.y)) * root.width + (left - root.x);
        std::copy(src, src + (right - left + 1), picture.data() + (window.height - 1 - wy) * window.width + left);
    }
    engine.platform->Present(index, picture.data(), window.width, window.height,
                             platform::Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right + 1),
                                            static_cast<int>(bottom + 1)});
}

}  // namespace

int PresentWindow(Engine& engine, int index) {
    WindowRecord& window = engine.windows[index];
    bool& presented = engine.graphics.presented[index];
    const Layer* root = LayerOf(window.rootLayer);
    if (!root || !window.created || !root->visible) {
        if (presented) {
            presented = false;
            PaintBlack(engine, index);
        }
        return StopFlag(engine);
    }
    presented = true;
    if (!root->needsCompose) return StopFlag(engine);
    if (ComposeLayer(engine, index, window.rootLayer, 0) != 0) return -1;
    const LayerRect area = root->presentRect;
    if (area.left > area.right || area.top > area.bottom || !root->HasPixels()) return StopFlag(engine);
    if (root->x == 0 && root->y == 0) {
        engine.platform->Present(index, root->pixels.data(), root->width, root->height,
                                 platform::Rect{static_cast<int>(area.left), static_cast<int>(area.top),
                                                static_cast<int>(area.right + 1), static_cast<int>(area.bottom + 1)});
    } else {
        PresentPlaced(engine, index, *root, area);
    }
    return StopFlag(engine);
}

void ResetDirtyLists(Engine& engine) { ResetDirtyLists(engine.layerRoot.firstChild); }

}  // namespace kavrin
