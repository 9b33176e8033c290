#include "graphics/presentation.h"

#include <algorithm>

#include "core/engine.h"
#include "graphics/compose.h"
#include "graphics/layer.h"

namespace kavrin {

namespace {

int StopFlag(const Engine& engine) { return engine.run.quitRequested ? 1 : 0; }

RootPlacement PlacementOf(const Layer& root, const WindowRecord& window) {
    return RootPlacement{root.x, root.y, root.width, root.height, window.width, window.height, true};
}

void PaintBlack(Engine& engine, int index) {
    const WindowRecord& window = engine.windows[index];
    engine.graphics.placements[index] = RootPlacement{};
    if (window.width <= 0 || window.height <= 0) return;
    std::vector<uint32_t>& picture = engine.graphics.staging[index];
    picture.assign(static_cast<size_t>(window.width) * static_cast<size_t>(window.height), 0xFF000000u);
    engine.platform->Present(index, picture.data(), window.width, window.height,
                             platform::Rect{0, 0, window.width, window.height});
}

// Hands the window the part `area` (root coordinates, inclusive) of the root, copied one to one into the client
// area at the root's place. The window always gets a picture of its client size: a root of another size is cut
// off at the client's edges, and with `whole` the client is repainted, black where the root does not reach.
void PresentRoot(Engine& engine, int index, const Layer& root, const LayerRect& area, bool whole) {
    const WindowRecord& window = engine.windows[index];
    if (window.width <= 0 || window.height <= 0) return;
    int64_t left = std::max<int64_t>(area.left + root.x, 0);
    int64_t right = std::min<int64_t>(area.right + root.x, window.width - 1);
    int64_t top = std::max<int64_t>(area.top + root.y, 0);
    int64_t bottom = std::min<int64_t>(area.bottom + root.y, window.height - 1);
    if (!whole && (left > right || top > bottom)) return;

    if (root.x == 0 && root.y == 0 && root.width == window.width && root.height == window.height) {
        // The usual case: the root is the client's picture as it is.
        engine.platform->Present(index, root.pixels.data(), root.width, root.height,
                                 whole ? platform::Rect{0, 0, window.width, window.height}
                                       : platform::Rect{static_cast<int>(left), static_cast<int>(top),
                                                        static_cast<int>(right + 1), static_cast<int>(bottom + 1)});
        return;
    }

    std::vector<uint32_t>& picture = engine.graphics.staging[index];
    const size_t size = static_cast<size_t>(window.width) * static_cast<size_t>(window.height);
    if (whole || picture.size() != size) picture.assign(size, 0xFF000000u);
    for (int64_t wy = top; wy <= bottom && left <= right; ++wy) {
        const uint32_t* src = root.pixels.data() + (root.height - 1 - (wy - root.y)) * root.width + (left - root.x);
        std::copy(src, src + (right - left + 1), picture.data() + (window.height - 1 - wy) * window.width + left);
    }
    const platform::Rect shown = whole ? platform::Rect{0, 0, window.width, window.height}
                                       : platform::Rect{static_cast<int>(left), static_cast<int>(top),
                                                        static_cast<int>(right + 1), static_cast<int>(bottom + 1)};
    engine.platform->Present(index, picture.data(), window.width, window.height, shown);
}

}  // namespace

int PresentWindow(Engine& engine, int index) {
    WindowRecord& window = engine.windows[index];
    bool& presented = engine.graphics.presented[index];
    const Layer* root = LayerOf(window.rootLayer);
    if (!root || !window.created || !window.shown || !root->visible) {
        if (presented) {
            presented = false;
            PaintBlack(engine, index);
        }
        return StopFlag(engine);
    }
    presented = true;
    // A root that moved or changed size, or a window of a new size, shows anew as a whole: its dirty areas
    // say what changed inside the root, not what the client showed around it.
    RootPlacement& placement = engine.graphics.placements[index];
    const bool whole = placement != PlacementOf(*root, window);
    if (!root->needsCompose && !whole) return StopFlag(engine);
    if (root->needsCompose && ComposeLayer(engine, index, window.rootLayer, 0) != 0) return -1;
    if (!root->HasPixels()) return StopFlag(engine);
    if (whole) {
        placement = PlacementOf(*root, window);
        PresentRoot(engine, index, *root, LayerRect{0, 0, root->width - 1, root->height - 1}, true);
        return StopFlag(engine);
    }
    const LayerRect area = root->presentRect;
    if (area.left > area.right || area.top > area.bottom) return StopFlag(engine);
    PresentRoot(engine, index, *root, area, false);
    return StopFlag(engine);
}

void ResetDirtyLists(Engine& engine) { ResetDirtyLists(engine.layerRoot.firstChild); }

}  // namespace kavrin
